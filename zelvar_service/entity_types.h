// The ten entity types and everything the system says about each: its token
// prefix, its German display label, and which recogniser label it comes
// from. The one place these facts are written; every other table is read
// from this one.
#ifndef ZELVAR_SERVICE_ENTITY_TYPES_H_
#define ZELVAR_SERVICE_ENTITY_TYPES_H_

#include <array>
#include <string_view>

namespace zelvar {

struct EntityTypeInfo {
  std::string_view code;    // "PERSON", the type as the API and the vault spell it
  std::string_view prefix;  // token prefix, "P" in «P-7KQ2»; shared by ID and CASE_ID
  std::string_view label;   // German display label of renderings
  // The recogniser's label that maps to this type ("PER"), or empty, and the
  // confidence a recogniser hit of this type gets.
  std::string_view recogniser_label;
  double recogniser_confidence;
};

// In the order in which the API description and the clients list them.
inline constexpr std::array<EntityTypeInfo, 10> ENTITY_TYPES = {{
    {"PERSON", "P", "Person", "PER", 0.92},
    {"ADDRESS", "A", "Adresse", "LOC", 0.78},
    {"DATE", "D", "Datum", "", 0.0},
    {"COMPANY", "C", "Firma", "ORG", 0.88},
    {"PHONE", "T", "Telefon", "", 0.0},
    {"EMAIL", "E", "E-Mail", "", 0.0},
    {"IBAN", "IB", "IBAN", "", 0.0},
    {"ACCOUNT", "AC", "Konto", "", 0.0},
    {"ID", "ID", "Registernummer", "", 0.0},
    {"CASE_ID", "ID", "Aktenzeichen", "", 0.0},
}};

// The row of `code`, or nullptr when it is no entity type. Thread-safe.
constexpr const EntityTypeInfo* find_entity_type(std::string_view code) {
  for (const EntityTypeInfo& t : ENTITY_TYPES) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

// The row whose recogniser label is `label` ("PER"), or nullptr.
constexpr const EntityTypeInfo* entity_type_of_recogniser_label(std::string_view label) {
  for (const EntityTypeInfo& t : ENTITY_TYPES) {
    if (!t.recogniser_label.empty() && t.recogniser_label == label) return &t;
  }
  return nullptr;
}

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_ENTITY_TYPES_H_
