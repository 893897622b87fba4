// The one error type with which a handler ends a request early; the request
// frame turns it into the reply {"detail": message} with its status.
#ifndef ZELVAR_SERVICE_HTTP_ERROR_H_
#define ZELVAR_SERVICE_HTTP_ERROR_H_

#include <stdexcept>
#include <string>

namespace zelvar {

class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& detail)
      : std::runtime_error(detail), status_(status), detail_(detail) {}
  int status() const { return status_; }
  // The whole message; what() would end at a NUL character that a message
  // quoting client text can hold.
  const std::string& detail() const { return detail_; }

 private:
  int status_;
  std::string detail_;
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_HTTP_ERROR_H_
