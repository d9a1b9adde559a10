#include <curl/curl.h>

#include <strings.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <string>

#include "platform/http.h"

namespace platform {
namespace {

std::mutex test_ca_mutex;
std::string test_ca_file;

std::string trusted_test_certificates() {
  const std::lock_guard lock(test_ca_mutex);
  return test_ca_file;
}

bool is_https(const char* url) { return url && ::strncasecmp(url, "https:", 6) == 0; }

struct Transfer {
  Transfer(const HttpRequest& request, const std::function<void(const HttpResponse&)>* r,
           const std::function<void(const char*, std::size_t)>* b, CURL* c)
      : on_response(r), on_body(b), curl(c), limit(request) {}
  const std::function<void(const HttpResponse&)>* on_response;
  const std::function<void(const char*, std::size_t)>* on_body;
  CURL* curl;
  bool started = false;
  int status = 0;
  std::exception_ptr error;  // a callback's exception, carried past libcurl's C frames
  // The time-out for each read: no byte for this long, waiting for the answer or inside the body.
  std::chrono::steady_clock::duration idle_limit{};
  curl_off_t last_count = 0;
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  bool idle_expired = false;
  detail::BodyLimit limit;
  // From the start of the request; zero duration: none.
  std::chrono::steady_clock::time_point deadline{};
  bool has_deadline = false;
  bool deadline_expired = false;
  bool seen_https = false;
  bool downgraded = false;
};

// Before each request of the chain, the first and every redirect's: once on HTTPS, never back to
// plain HTTP (WinHTTP's rule).
int check_scheme(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  char* url = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url);
  if (is_https(url)) {
    t.seen_https = true;
  } else if (t.seen_https) {
    t.downgraded = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least once a second, also while nothing arrives.
int check_idle(void* user, curl_off_t, curl_off_t now_count, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (t.has_deadline && now >= t.deadline) {
    t.deadline_expired = true;
    return 1;
  }
  if (now_count != t.last_count) {
    t.last_count = now_count;
    t.last_byte = now;
    return 0;
  }
  if (t.idle_limit.count() > 0 && now - t.last_byte >= t.idle_limit) {
    t.idle_expired = true;
    return 1;
  }
  return 0;
}

bool start(Transfer& t) {
  if (t.started) return true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  t.status = static_cast<int>(status);
  if (status < 200 || status > 299) return false;
  t.started = true;
  HttpResponse response;
  response.status = t.status;
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
    response.content_length = static_cast<std::uint64_t>(length);
  }
  try {
    // A size above the maximum fails before the caller has made anything for the body.
    t.limit.announce(response.content_length);
    if (*t.on_response) (*t.on_response)(response);
  } catch (...) {
    t.error = std::current_exception();
    return false;
  }
  return true;
}

std::size_t write_body(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!start(t)) return CURL_WRITEFUNC_ERROR;
  try {
    t.limit.add(size);
    // libcurl hands at most CURL_MAX_WRITE_SIZE (16 KiB) at a time.
    if (*t.on_body) (*t.on_body)(data, size);
  } catch (...) {
    t.error = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

struct Curl {
  CURL* h;
  curl_slist* headers = nullptr;
  Curl() : h(curl_easy_init()) {}
  ~Curl() {
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

void detail::trust_test_certificates(const std::string& pem_file) {
  const std::lock_guard lock(test_ca_mutex);
  test_ca_file = pem_file;
}

void http_get(const HttpRequest& request, const std::function<void(const HttpResponse&)>& on_response,
              const std::function<void(const char*, std::size_t)>& on_body) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Curl curl;
  if (!curl.h) throw HttpError("Die Anfrage an " + request.url + " konnte nicht angelegt werden.");
  Transfer t{request, &on_response, &on_body, curl.h};
  if (request.deadline_seconds > 0) {
    t.has_deadline = true;
    t.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.deadline_seconds);
  }
  for (const auto& [name, value] : request.headers) {
    curl.headers = curl_slist_append(curl.headers, (name + ": " + value).c_str());
  }
  const long timeout = request.timeout_seconds > 0 ? request.timeout_seconds : 0;
  curl_easy_setopt(curl.h, CURLOPT_URL, request.url.c_str());
  const std::string test_ca = trusted_test_certificates();
  if (!test_ca.empty()) curl_easy_setopt(curl.h, CURLOPT_CAINFO, test_ca.c_str());
  curl_easy_setopt(curl.h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.h, CURLOPT_REDIR_PROTOCOLS_STR,
                   is_https(request.url.c_str()) ? "https" : "http,https");
  curl_easy_setopt(curl.h, CURLOPT_PREREQFUNCTION, check_scheme);
  curl_easy_setopt(curl.h, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(curl.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.h, CURLOPT_USERAGENT, "Corvane");
  curl_easy_setopt(curl.h, CURLOPT_HTTPHEADER, curl.headers);
  curl_easy_setopt(curl.h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl.h, CURLOPT_WRITEDATA, &t);
  if (timeout > 0) {
    curl_easy_setopt(curl.h, CURLOPT_CONNECTTIMEOUT, timeout);
    t.idle_limit = std::chrono::seconds(timeout);
  }
  if (t.has_deadline) {
    // The progress check below sees it within a second; this is libcurl's own word on it.
    curl_easy_setopt(curl.h, CURLOPT_TIMEOUT, static_cast<long>(request.deadline_seconds));
  }
  curl_easy_setopt(curl.h, CURLOPT_XFERINFOFUNCTION, check_idle);
  curl_easy_setopt(curl.h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl.h, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(curl.h);
  if (t.error) std::rethrow_exception(t.error);
  if (t.downgraded || (code == CURLE_UNSUPPORTED_PROTOCOL && is_https(request.url.c_str()))) {
    detail::throw_https_downgrade(request);
  }
  if (t.deadline_expired ||
      (code == CURLE_OPERATION_TIMEDOUT && t.has_deadline &&
       std::chrono::steady_clock::now() >= t.deadline)) {
    detail::throw_deadline(request);
  }
  if (code == CURLE_OK && !start(t)) {
    if (t.error) std::rethrow_exception(t.error);
  }
  if (t.status != 0 && (t.status < 200 || t.status > 299)) {
    throw HttpError("Der Server antwortete auf " + request.url + " mit HTTP " +
                        std::to_string(t.status) + ".",
                    t.status);
  }
  if (code == CURLE_PARTIAL_FILE) t.limit.finish();
  if (code != CURLE_OK) {
    const std::string reason = code == CURLE_OPERATION_TIMEDOUT || t.idle_expired
                                   ? "Zeitueberschreitung"
                                   : curl_easy_strerror(code);
    throw HttpError("Die Anfrage an " + request.url + " ist fehlgeschlagen: " + reason + ".");
  }
  t.limit.finish();
}

}  // namespace platform
