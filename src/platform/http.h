// HTTP GET with the body streamed to the caller: the system's proxy and certificate store, TLS,
// redirects followed, a time-out for connecting and for each read, the status checked.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The request failed: no connection, a time-out, a broken transfer, or a status other than 2xx.
// The text is German; `status` is the HTTP status when the server answered, else 0.
class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& text, int status = 0) : std::runtime_error(text), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // For connecting and for each read: a server that sends nothing for this long fails the request.
  int timeout_seconds = 30;
};

struct HttpResponse {
  int status = 0;
  // From "Content-Length"; 0 when the server sent none (or an empty or unreadable one).
  std::uint64_t content_length = 0;
};

// Calls `on_response` once the successful status and the headers are in, then `on_body` with each
// piece of the body as it arrives (never more than 65,536 bytes at a time). An exception thrown by a
// callback ends the transfer and reaches the caller unchanged. Throws HttpError.
void http_get(const HttpRequest& request, const std::function<void(const HttpResponse&)>& on_response,
              const std::function<void(const char* data, std::size_t size)>& on_body);

}  // namespace platform
