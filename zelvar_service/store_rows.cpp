/*
 * Maps query rows to records and back to stored text. A row reader takes its column positions from
 * the query it is built with, and read() then picks values by those positions alone, so it must be
 * given that query or one with the same column order. An entity's occurrences pass through the
 * stored JSON functions in both directions, and what occurrences_text writes is what
 * EntityRow::read expects.
 */
#include "zelvar_service/store_rows.h"

#include <sqlite3.h>

#include "zelvar_service/stored_json.h"

namespace zelvar {

VaultRow::VaultRow(const Query& q)
    : token(q.column("token")),
      cleartext(q.column("cleartext")),
      type(q.column("type")),
      created_at(q.column("created_at")),
      last_used(q.column("last_used")) {}

VaultEntry VaultRow::read(const Query& q) const {
  VaultEntry e;
  e.token = q.text(token);
  e.cleartext = q.text(cleartext);
  e.type = q.text(type);
  e.created_at = q.text(created_at);
  e.last_used = q.text(last_used);
  return e;
}

DocumentRow::DocumentRow(const Query& q)
    : id(q.column("id")),
      filename(q.column("filename")),
      kind(q.column("kind")),
      language(q.column("language")),
      size(q.column("size")),
      char_count(q.column("char_count")),
      text(q.column("text")),
      created_at(q.column("created_at")),
      status(q.column("status")) {}

Document DocumentRow::read(const Query& q) const {
  Document d;
  d.id = q.text(id);
  d.filename = q.text(filename);
  d.kind = q.text(kind);
  d.language = q.text(language);
  d.size = q.integer(size);
  d.char_count = q.integer(char_count);
  d.text = q.text(text);
  d.created_at = q.text(created_at);
  d.status = q.text(status);
  return d;
}

EntityRow::EntityRow(const Query& q)
    : id(q.column("id")),
      type(q.column("type")),
      surface(q.column("surface")),
      token(q.column("token")),
      confidence(q.column("confidence")),
      status(q.column("status")),
      occurrences(q.column("occurrences")),
      source(q.column("source")),
      created_at(q.column("created_at")) {}

Entity EntityRow::read(const Query& q) const {
  Entity e;
  e.id = q.text(id);
  e.type = q.text(type);
  e.surface = q.text(surface);
  e.token = q.text(token);
  e.confidence = q.real(confidence);
  e.status = q.text(status);
  // The ordered type keeps each occurrence's members in their stored sequence; the default json
  // type would sort them by key.
  nlohmann::ordered_json list;
  try {
    list = parse_stored_json(q.view(occurrences));
  } catch (const nlohmann::json::parse_error& ex) {
    // The parser's own message quotes what it read, which may be a client's
    // text: only the position goes into the error.
    throw StoreError("occurrences of entity " + e.id + " are not valid JSON (at byte " +
                         std::to_string(ex.byte) + ")",
                     SQLITE_CORRUPT);
  } catch (const nlohmann::json::exception& ex) {
    // parse_error derives from this handler's type, so its handler must stay first. The remaining
    // exceptions carry no byte position, so their numeric id is reported.
    throw StoreError("occurrences of entity " + e.id + " are not valid JSON (error " +
                         std::to_string(ex.id) + ")",
                     SQLITE_CORRUPT);
  }
  // Iterating other JSON kinds would not fail: {"a": 1} would pass as the single occurrence 1, and
  // null as an empty list.
  if (!list.is_array()) {
    throw StoreError("occurrences of entity " + e.id + " are not a JSON array", SQLITE_CORRUPT);
  }
  e.occurrences.assign(list.begin(), list.end());
  e.source = q.text(source);
  e.created_at = q.text(created_at);
  return e;
}

// Starting from an explicit array makes an entity without occurrences store "[]". A default value
// would be written as "null", which EntityRow::read rejects.
std::string occurrences_text(const Entity& e) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& o : e.occurrences) list.push_back(o);
  return dump_stored_json(list);
}

}  // namespace zelvar
