// The plain records in which the vault store and its callers exchange data:
// vault entries, documents with their entities, and word-list terms. They
// carry no behaviour beyond a word-list term's rendering; the store fills
// their timestamps when it stores them.
#ifndef ZELVAR_SERVICE_RECORDS_H_
#define ZELVAR_SERVICE_RECORDS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvar {

// A vault entry: a token and the cleartext it stands for, with the ids of the
// documents it was used in.
struct VaultEntry {
  std::string token;
  std::string cleartext;
  std::string type;
  std::vector<std::string> document_ids;
  std::string created_at;  // empty until stored
  std::string last_used;
};

// One entity of a document. `occurrences` holds JSON objects, stored and read
// back unchanged (member order and number texts included).
struct Entity {
  std::string id;
  std::string type;
  std::string surface;
  std::string token;
  double confidence = 0;
  std::string status;  // "confirmed", "review" or "rejected"
  std::vector<nlohmann::ordered_json> occurrences;
  std::string source;      // "regex", "ner" or "manual"
  std::string created_at;  // empty until stored
};

// An analysed document with its entities.
struct Document {
  std::string id;
  std::string filename;
  std::string kind;
  std::string language;
  int64_t size = 0;        // UTF-8 bytes of text
  int64_t char_count = 0;  // code points of text
  std::string text;
  std::vector<Entity> entities;
  std::string created_at;  // empty until stored
  std::string status = "active";
};

// A word-list term.
struct WordlistEntry {
  int64_t id = 0;
  std::string type;
  std::string surface;

  // {"id": ..., "type": ..., "surface": ...} in that member order.
  nlohmann::ordered_json to_json() const {
    return nlohmann::ordered_json{{"id", id}, {"type", type}, {"surface", surface}};
  }
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_RECORDS_H_
