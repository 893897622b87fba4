// One HTTP request and its reply as plain values, the meeting point of the
// server (which reads and writes them on sockets) and the application
// (which answers them). Neither knows the other.
#ifndef ZELVAR_SERVICE_HTTP_MESSAGE_H_
#define ZELVAR_SERVICE_HTTP_MESSAGE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvar {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // raw request target: path and query, still percent-encoded
  HeaderList headers;  // names in any case
  std::string body;

  // Value of the first header named `name` (compared case-insensitively).
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string body;    // empty for 204
  HeaderList headers;  // Content-Type included when there is a body
};

// True when `a` and `b` are equal but for the case of ASCII letters, as
// header names compare.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_HTTP_MESSAGE_H_
