// HTTP GET with the body streamed to the caller: the system's proxy and certificate store, TLS,
// redirects followed (never from HTTPS down to HTTP), a time-out for connecting and for each read,
// an overall deadline and a maximum size, the status checked.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The request failed: no connection, a time-out, a broken transfer, or a status other than 2xx.
// The text is German; `status` is the HTTP status when the server answered, else 0; `code` the
// system's error code (WinHTTP's 12xxx) when the request failed before an answer, else 0.
class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& text, int status = 0, unsigned long code = 0)
      : std::runtime_error(text), status_(status), code_(code) {}
  int status() const { return status_; }
  unsigned long code() const { return code_; }

 private:
  int status_;
  unsigned long code_;
};

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // For connecting and for each read: a server that sends nothing for this long fails the request.
  int timeout_seconds = 30;
  // The most body bytes taken: a "Content-Length" above it fails before the body, and so does the
  // first byte beyond it or beyond the announced length.
  std::uint64_t max_bytes = DEFAULT_MAX_BYTES;
  // For the whole request, from its start to the body's last byte: a server that trickles, each
  // read in time, still ends here.
  int deadline_seconds = DEFAULT_DEADLINE_SECONDS;

  // For a text document; a download of a program names its own.
  static constexpr std::uint64_t DEFAULT_MAX_BYTES = std::uint64_t{8} << 20;
  static constexpr int DEFAULT_DEADLINE_SECONDS = 30 * 60;
};

struct HttpResponse {
  int status = 0;
  // From "Content-Length"; 0 when the server sent none (or an empty or unreadable one).
  std::uint64_t content_length = 0;
};

// Calls `on_response` once the successful status and the headers are in, then `on_body` with each
// piece of the body as it arrives (never more than 65,536 bytes at a time). An exception thrown by a
// callback ends the transfer and reaches the caller unchanged. Throws HttpError, also when the body
// breaks off before the announced length.
namespace detail {
// What both platforms enforce on a body, with the same German texts.
class BodyLimit {
 public:
  BodyLimit(const HttpRequest& request) : url_(request.url), max_(request.max_bytes) {}
  // Throws HttpError for an announced length above the maximum.
  void announce(std::uint64_t content_length);
  // Before handing on `size` more bytes; throws HttpError beyond the maximum or the announcement.
  void add(std::size_t size);
  // At the body's end; throws HttpError when less came than was announced.
  void finish() const;

 private:
  std::string url_;
  std::uint64_t max_;
  std::uint64_t announced_ = 0;  // 0: no length announced
  std::uint64_t received_ = 0;
};
[[noreturn]] void throw_deadline(const HttpRequest& request);
[[noreturn]] void throw_https_downgrade(const HttpRequest& request);
#ifndef _WIN32
// For tests only: the POSIX stand-in also trusts the certificates in `pem_file` (an empty path
// goes back to the system's store alone), so that a loopback HTTPS server can be reached. Only
// code inside the process can set it; nothing outside it (no variable, no setting) does.
void trust_test_certificates(const std::string& pem_file);
#endif
}  // namespace detail

void http_get(const HttpRequest& request, const std::function<void(const HttpResponse&)>& on_response,
              const std::function<void(const char* data, std::size_t size)>& on_body);

}  // namespace platform
