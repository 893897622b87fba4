/*
 * Turns JSON request bodies into typed records and turns stored records back into JSON for
 * replies. Each parser fills a default-built record through one BodyReader, which appends what is
 * wrong to the caller's fault list, and finish() then hands out the record only if that body added
 * no fault. The renderers take the other direction and add a display label looked up in LABELS.
 * Parsing checks only the JSON shape: whether a type string is a known one is answered separately
 * by is_entity_type.
 */
#include "zelvar_service/api_records.h"

#include <utility>

#include "zelvar_service/entity_types.h"

namespace zelvar {

using nlohmann::ordered_json;

// Filled by a lambda so that the vector can be const. This runs during static initialisation, so a
// static initialiser in another source file cannot count on the rows being there yet.
const std::vector<std::pair<std::string, std::string>> LABELS = [] {
  std::vector<std::pair<std::string, std::string>> labels;
  for (const EntityTypeInfo& t : ENTITY_TYPES) labels.emplace_back(t.code, t.label);
  return labels;
}();

// Exact, case-sensitive match by linear scan.
bool is_entity_type(std::string_view type) {
  for (const auto& [key, label] : LABELS) {
    if (key == type) return true;
  }
  return false;
}

// Falling back to the code itself means that rendering an entity or vault entry whose type is not
// in the table still yields a label.
std::string label_of(const std::string& type) {
  for (const auto& [key, label] : LABELS) {
    if (key == type) return label;
  }
  return type;
}

namespace {

// Reads the members of one body object. Each read records its own fault and
// leaves the target untouched, so a caller can read every member and report
// all faults of a body at once.
class BodyReader {
 public:
  // Remembers how many faults the list already holds, so ok() judges this body alone. The body is
  // kept by reference and must outlive the reader.
  BodyReader(const ordered_json& body, std::vector<Fault>* faults)
      : body_(body), faults_(faults), start_faults_(faults->size()) {
    if (!body.is_object()) {
      add({"body"}, "Input should be a valid dictionary or object to extract fields from",
          "model_attributes_type");
      // From here on every read returns at once, so a body such as [1] yields this single fault
      // and not an extra "missing" for each required member.
      usable_ = false;
    }
  }

  // A string member that must be present.
  void required_string(const char* name, std::string* out) {
    if (!usable_) return;
    auto it = body_.find(name);
    if (it == body_.end()) {
      add({"body", name}, "Field required", "missing");
    } else if (!it->is_string()) {
      add({"body", name}, "Input should be a valid string", "string_type");
    } else {
      *out = it->get<std::string>();
    }
  }

  // A string member with a default: absent keeps *out; null is a fault.
  void defaulted_string(const char* name, std::string* out) {
    if (!usable_) return;
    auto it = body_.find(name);
    if (it == body_.end()) return;
    if (!it->is_string()) {
      add({"body", name}, "Input should be a valid string", "string_type");
    } else {
      *out = it->get<std::string>();
    }
  }

  // A string member that may be absent or null, both read as nullopt.
  void nullable_string(const char* name, std::optional<std::string>* out) {
    if (!usable_) return;
    auto it = body_.find(name);
    // Resetting on both cases means the caller cannot tell an absent member from an explicit null.
    if (it == body_.end() || it->is_null()) {
      out->reset();
    } else if (!it->is_string()) {
      add({"body", name}, "Input should be a valid string", "string_type");
    } else {
      *out = it->get<std::string>();
    }
  }

  // An array of objects that may be absent (empty); null is a fault.
  void object_array(const char* name, std::vector<ordered_json>* out) {
    if (!usable_) return;
    auto it = body_.find(name);
    if (it == body_.end()) return;
    if (!it->is_array()) {
      add({"body", name}, "Input should be a valid list", "list_type");
      return;
    }
    std::vector<ordered_json> items;
    items.reserve(it->size());
    bool ok = true;
    // Checking goes on after a bad element, but copying stops. For [{}, 3, {}, "x"] only element 0
    // is copied, faults are added for indexes 1 and 3, and *out keeps its old value.
    for (size_t i = 0; i < it->size(); ++i) {
      const ordered_json& element = (*it)[i];
      if (!element.is_object()) {
        add({"body", name, i}, "Input should be a valid dictionary", "dict_type");
        ok = false;
      } else if (ok) {
        items.push_back(element);
      }
    }
    if (ok) *out = std::move(items);
  }

  // With two faults in the list at construction, a third makes this false, while the earlier two
  // alone leave it true.
  bool ok() const { return faults_->size() == start_faults_; }

 private:
  // Built with array() because a two-element initializer list whose first
  // element is a string would otherwise become an object.
  void add(ordered_json::initializer_list_t loc, const char* msg, const char* type) {
    faults_->push_back(Fault{ordered_json::array(loc), msg, type});
  }

  const ordered_json& body_;
  std::vector<Fault>* faults_;
  size_t start_faults_;
  bool usable_ = true;
};

// Call after the last read. A record from a faulty body may be half filled, so it is dropped
// whole.
template <typename Record>
std::optional<Record> finish(const BodyReader& reader, Record record) {
  if (!reader.ok()) return std::nullopt;
  return record;
}

}  // namespace

// {"text": "a"} succeeds with the defaults of DetectRequest, while adding "kind": null gives a
// string_type fault. An empty text passes.
std::optional<DetectRequest> parse_detect_request(const ordered_json& body,
                                                  std::vector<Fault>* faults) {
  DetectRequest r;
  BodyReader reader(body, faults);
  reader.required_string("text", &r.text);
  reader.defaulted_string("language", &r.language);
  reader.defaulted_string("filename", &r.filename);
  reader.defaulted_string("kind", &r.kind);
  return finish(reader, std::move(r));
}

std::optional<ReidRequest> parse_reid_request(const ordered_json& body,
                                              std::vector<Fault>* faults) {
  ReidRequest r;
  BodyReader reader(body, faults);
  reader.required_string("text", &r.text);
  return finish(reader, std::move(r));
}

std::optional<VaultEntryCreate> parse_vault_entry_create(const ordered_json& body,
                                                         std::vector<Fault>* faults) {
  VaultEntryCreate r;
  BodyReader reader(body, faults);
  reader.required_string("cleartext", &r.cleartext);
  reader.required_string("type", &r.type);
  reader.nullable_string("documentId", &r.document_id);
  return finish(reader, std::move(r));
}

std::optional<VaultEntryUpdate> parse_vault_entry_update(const ordered_json& body,
                                                         std::vector<Fault>* faults) {
  VaultEntryUpdate r;
  BodyReader reader(body, faults);
  reader.required_string("cleartext", &r.cleartext);
  return finish(reader, std::move(r));
}

// Occurrences are checked only for being objects; their members are passed on unexamined.
std::optional<EntityCreate> parse_entity_create(const ordered_json& body,
                                                std::vector<Fault>* faults) {
  EntityCreate r;
  BodyReader reader(body, faults);
  reader.required_string("cleartext", &r.cleartext);
  reader.required_string("type", &r.type);
  reader.object_array("occurrences", &r.occurrences);
  return finish(reader, std::move(r));
}

// An empty object is valid here and gives a record without a status.
std::optional<EntityUpdate> parse_entity_update(const ordered_json& body,
                                                std::vector<Fault>* faults) {
  EntityUpdate r;
  BodyReader reader(body, faults);
  reader.nullable_string("status", &r.status);
  return finish(reader, std::move(r));
}

std::optional<WordlistCreate> parse_wordlist_create(const ordered_json& body,
                                                    std::vector<Fault>* faults) {
  WordlistCreate r;
  BodyReader reader(body, faults);
  reader.required_string("type", &r.type);
  reader.required_string("surface", &r.surface);
  return finish(reader, std::move(r));
}

ordered_json entity_to_dict(Entity e) {
  ordered_json occurrences = ordered_json::array();
  // Moves the whole vector in as the array's storage, so no occurrence is copied.
  occurrences.get_ref<ordered_json::array_t&>() = std::move(e.occurrences);
  // Built member by member into room for all nine: a detection renders
  // thousands of these, and the library's initializer list would grow each
  // one's storage by doubling.
  ordered_json out = ordered_json::object();
  // Appending to the underlying storage skips the search for an existing key, so each name must be
  // added just once.
  ordered_json::object_t& members = out.get_ref<ordered_json::object_t&>();
  members.reserve(9);
  members.emplace_back("id", std::move(e.id));
  // Copied, not moved, because label_of on the next line still reads it.
  members.emplace_back("type", e.type);
  members.emplace_back("label", label_of(e.type));
  members.emplace_back("surface", std::move(e.surface));
  members.emplace_back("token", std::move(e.token));
  members.emplace_back("confidence", e.confidence);
  members.emplace_back("status", std::move(e.status));
  members.emplace_back("occurrences", std::move(occurrences));
  members.emplace_back("source", std::move(e.source));
  return out;
}

ordered_json doc_to_dict(Document d, bool include_text) {
  // The entity count is taken here, before the entities are moved out below, and is present even
  // when include_text is false.
  ordered_json out = {
      {"id", d.id},
      {"filename", d.filename},
      {"kind", d.kind},
      {"language", d.language},
      {"size", d.size},
      {"charCount", d.char_count},
      {"createdAt", d.created_at},
      {"status", d.status},
      {"entityCount", static_cast<int64_t>(d.entities.size())},
  };
  if (include_text) {
    out["text"] = std::move(d.text);
    ordered_json entities = ordered_json::array();
    entities.get_ref<ordered_json::array_t&>().reserve(d.entities.size());
    for (Entity& e : d.entities) entities.push_back(entity_to_dict(std::move(e)));
    d.entities = {};
    out["entities"] = std::move(entities);
  }
  return out;
}

ordered_json vault_entry_to_dict(const VaultEntry& v) {
  // Starting from array() makes an entry without documents render as [] and not null.
  ordered_json ids = ordered_json::array();
  for (const auto& id : v.document_ids) ids.push_back(id);
  // Every inner list is a pair that starts with a string, which is what makes the library build an
  // object here.
  return ordered_json{
      {"token", v.token},          {"cleartext", v.cleartext},      {"type", v.type},
      {"label", label_of(v.type)}, {"documentIds", std::move(ids)}, {"createdAt", v.created_at},
      {"lastUsed", v.last_used},
  };
}

}  // namespace zelvar
