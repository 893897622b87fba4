// The two text workflows: detection with pseudonymisation (POST /detect) and
// re-identification (POST /reid). The request frame checks the
// client-origin header before it calls these.
#ifndef ZELVAR_SERVICE_DETECT_WORKFLOW_H_
#define ZELVAR_SERVICE_DETECT_WORKFLOW_H_

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "zelvar_service/api_records.h"
#include "zelvar_service/detection.h"
#include "zelvar_service/store.h"

namespace zelvar {

// The largest /reid reply text that is built: as large as the largest
// request body.
inline constexpr size_t MAX_REID_REPLY_BYTES = size_t{64} << 20;

// Word-list hits of `terms` in `text`: per term, in the given order, its
// leftmost non-overlapping occurrences (exact, case-sensitive), as
// Detections of the term's type with confidence 1.0 and source "manual".
// Empty terms are skipped. Same result as one scan per term, but one pass.
std::vector<Detection> scan_wordlist(std::string_view text,
                                     const std::vector<WordlistEntry>& terms);

// Runs the whole detection workflow on `req` against `store` and returns the
// reply: the stored document rendered with text and entities, plus "stats".
// Store errors propagate; once the daemon asked long work to stop, the
// detection ends with HttpError(503) before anything is written.
nlohmann::ordered_json post_detect(Store& store, DetectRequest req);

// Replaces every token of `req.text` that the vault holds by its cleartext;
// returns {"text", "replacements", "unrecognized"}. Writes nothing.
// Throws HttpError(413) instead of building a reply whose text and
// cleartexts would exceed MAX_REID_REPLY_BYTES.
nlohmann::ordered_json post_reid(Store& store, const ReidRequest& req);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_DETECT_WORKFLOW_H_
