// The machine-readable API description served at /openapi.json: an OpenAPI
// 3.1 document of every route, parameter, request body and reply.
#ifndef ZELVAR_SERVICE_OPENAPI_H_
#define ZELVAR_SERVICE_OPENAPI_H_

#include <nlohmann/json.hpp>

namespace zelvar {

// The API description (built once, then shared read-only). Thread-safe.
const nlohmann::ordered_json& openapi_document();

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_OPENAPI_H_
