// Test helper: the member names of a JSON object in their order, so tests can
// compare a rendering's member order with the one the clients expect.
#ifndef ZELVAR_TESTS_JSON_KEYS_H_
#define ZELVAR_TESTS_JSON_KEYS_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvar::testing {

inline std::vector<std::string> keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace zelvar::testing

#endif  // ZELVAR_TESTS_JSON_KEYS_H_
