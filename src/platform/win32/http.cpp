#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/delay_load.h"
#include "platform/http.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::size_t CHUNK = 65536;

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET v) : h(v) {}
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

[[noreturn]] void fail(const char* what, const std::string& url) {
  const DWORD code = GetLastError();
  std::string reason;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: reason = "Zeitueberschreitung"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: reason = "Servername nicht gefunden"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: reason = "keine Verbindung"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: reason = "Verbindung abgebrochen"; break;
    case ERROR_WINHTTP_SECURE_FAILURE: reason = "sichere Verbindung fehlgeschlagen"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: reason = "ungueltige Adresse"; break;
    default: reason = "Fehler " + std::to_string(code); break;
  }
  throw HttpError(std::string(what) + " " + url + " ist fehlgeschlagen: " + reason + ".", 0, code);
}

std::uint64_t content_length(HINTERNET request) {
  wchar_t buffer[32] = {};
  DWORD size = sizeof(buffer);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                           buffer, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  std::uint64_t value = 0;
  for (const wchar_t* p = buffer; *p; ++p) {
    if (*p < L'0' || *p > L'9') return 0;
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(*p - L'0');
  }
  return value;
}

// Whether the answer's Location leads to plain HTTP (relative addresses keep the scheme).
bool redirects_to_plain_http(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                           location.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  location.resize(size / sizeof(wchar_t));
  std::size_t start = 0;
  while (start < location.size() && (location[start] == L' ' || location[start] == L'\t')) ++start;
  return location.size() - start >= 5 && _wcsnicmp(location.c_str() + start, L"http:", 5) == 0;
}

// The request's time limits: each wait is the time-out for one read, but never longer than what is
// left of the deadline.
class Clock {
 public:
  Clock(const HttpRequest& request)
      : request_(request),
        per_wait_(request.timeout_seconds > 0 ? static_cast<ULONGLONG>(request.timeout_seconds) * 1000 : 0),
        end_(request.deadline_seconds > 0
                 ? GetTickCount64() + static_cast<ULONGLONG>(request.deadline_seconds) * 1000
                 : 0) {}
  // Milliseconds for the next wait (0: none); throws once the deadline has passed.
  int next_wait() const {
    if (end_ == 0) return static_cast<int>(per_wait_);
    const ULONGLONG now = GetTickCount64();
    if (now >= end_) detail::throw_deadline(request_);
    const ULONGLONG left = end_ - now;
    return static_cast<int>(per_wait_ == 0 || left < per_wait_ ? left : per_wait_);
  }
  bool expired() const { return end_ != 0 && GetTickCount64() >= end_; }

 private:
  const HttpRequest& request_;
  ULONGLONG per_wait_;
  ULONGLONG end_;
};

}  // namespace

void http_get(const HttpRequest& request, const std::function<void(const HttpResponse&)>& on_response,
              const std::function<void(const char*, std::size_t)>& on_body) {
  // WinHTTP may be let go between requests (update_client::release_network): not during one.
  const DelayLoadUse in_use("winhttp.dll");
  const std::wstring wurl = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    throw HttpError("Ungueltige Adresse: " + request.url);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The system's proxy as Windows 8.1 and later find it; older WinHTTP only knows the default one.
  Handle session(WinHttpOpen(L"Corvane", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    session.h = WinHttpOpen(L"Corvane", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session) fail("Die Anfrage an", request.url);
  const Clock clock(request);
  const int ms = clock.next_wait();
  WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
  protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
  if (!WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
  }

  Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (!connection) fail("Die Verbindung zu", request.url);
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Handle req(WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!req) fail("Die Anfrage an", request.url);
  // Waiting for the headers has a time-out of its own, apart from WinHttpSetTimeouts' reads.
  if (ms > 0) {
    DWORD wait = static_cast<DWORD>(ms);
    WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof(wait));
  }
  // Redirects are followed by default, but never from HTTPS down to HTTP.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(req.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));

  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += widen(name + ": " + value + "\r\n");
  if (!WinHttpSendRequest(req.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0) ||
      !WinHttpReceiveResponse(req.h, nullptr)) {
    const DWORD code = GetLastError();
    if (clock.expired()) detail::throw_deadline(request);
    // Refused by the redirect policy above: WinHTTP ends the chain with the 3xx answer itself, or,
    // on some versions, with this error.
    if (code == ERROR_WINHTTP_REDIRECT_FAILED) detail::throw_https_downgrade(request);
    SetLastError(code);
    fail("Die Anfrage an", request.url);
  }
  DWORD status = 0, size = sizeof(status);
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    fail("Die Anfrage an", request.url);
  }
  if (status >= 300 && status <= 399 && parts.nScheme == INTERNET_SCHEME_HTTPS &&
      redirects_to_plain_http(req.h)) {
    // A redirect that WinHTTP did not follow because it leads from HTTPS down to HTTP. Any other
    // 3xx it left (no address, too many hops, 304) is the server's answer below.
    detail::throw_https_downgrade(request);
  }
  if (status < 200 || status > 299) {
    throw HttpError("Der Server antwortete auf " + request.url + " mit HTTP " +
                        std::to_string(status) + ".",
                    static_cast<int>(status));
  }
  HttpResponse response;
  response.status = static_cast<int>(status);
  response.content_length = content_length(req.h);
  detail::BodyLimit limit(request);
  // A size above the maximum fails before the caller has made anything for the body.
  limit.announce(response.content_length);
  if (on_response) on_response(response);

  std::vector<char> buffer(CHUNK);
  for (;;) {
    DWORD wait = static_cast<DWORD>(clock.next_wait());
    WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof(wait));
    // Asked first what has come, then exactly that read: a read of a whole buffer would wait for
    // the buffer to fill, and a server that trickles would never let the deadline be looked at.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req.h, &available)) {
      if (clock.expired()) detail::throw_deadline(request);
      fail("Das Lesen von", request.url);
    }
    if (available == 0) break;
    DWORD got = 0;
    if (!WinHttpReadData(req.h, buffer.data(),
                         static_cast<DWORD>(std::min<std::size_t>(available, buffer.size())), &got)) {
      if (clock.expired()) detail::throw_deadline(request);
      fail("Das Lesen von", request.url);
    }
    if (got == 0) break;
    limit.add(got);
    if (on_body) on_body(buffer.data(), got);
  }
  limit.finish();
}

}  // namespace platform
