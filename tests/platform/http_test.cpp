// The platform's HTTP GET against a loopback server: bodies with and without a length, redirects,
// error statuses, servers that answer late, stop mid-body, trickle, lie about the length or never
// end, and the request headers sent. A redirect from HTTPS down to HTTP is shown on the POSIX
// stand-in only, against a loopback HTTPS server of Python's with a certificate made for the test
// (Wine's TLS stack is not set up here); WinHTTP refuses it by its own redirect policy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/http.h"
#include "support/http_server.h"
#include "support/test_support.h"

namespace {

using test_support::HttpAnswer;
using test_support::HttpServer;

struct Fetched {
  platform::HttpResponse response;
  std::string body;
  std::size_t largest_piece = 0;
};

Fetched fetch(const std::string& url, int timeout_seconds = 10,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
  Fetched f;
  platform::HttpRequest request{url, std::move(headers), timeout_seconds};
  platform::http_get(
      request, [&](const platform::HttpResponse& r) { f.response = r; },
      [&](const char* data, std::size_t size) {
        f.body.append(data, size);
        f.largest_piece = std::max(f.largest_piece, size);
      });
  return f;
}

struct BodyCase {
  const char* name;
  HttpAnswer answer;
  std::uint64_t content_length;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

const std::string kLarge(300000, 'x');

const BodyCase kBodyCases[] = {
    {"with_length", HttpAnswer::ok("hello"), 5},
    {"without_length", HttpAnswer::ok("hello").without_length(), 0},
    {"empty_body", HttpAnswer::ok(""), 0},
    {"large_body_in_bounded_pieces", HttpAnswer::ok(kLarge), kLarge.size()},
    {"large_body_without_length", HttpAnswer::ok(kLarge).without_length(), 0},
    {"bytes_that_are_not_text", HttpAnswer::ok(std::string("\0\xff\xfe\r\n", 5)), 5},
};

class HttpBody : public testing::TestWithParam<BodyCase> {};

TEST_P(HttpBody, ArrivesWholeWithItsLength) {
  HttpServer server;
  server.answer("/f", GetParam().answer);
  const Fetched f = fetch(server.url("/f"));
  EXPECT_EQ(f.response.status, 200);
  EXPECT_EQ(f.body, GetParam().answer.body);
  EXPECT_EQ(f.response.content_length, GetParam().content_length);
  EXPECT_LE(f.largest_piece, 65536u);
}

INSTANTIATE_TEST_SUITE_P(Http, HttpBody, testing::ValuesIn(kBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A loopback HTTPS server (python3's ssl module) with a throwaway certificate for 127.0.0.1; it
// answers `requests` requests from a table of path -> (status, Location or body) and ends.
class HttpsServer {
 public:
  HttpsServer(const std::string& table_json, int requests) {
    const std::string key = dir_.file("key.pem");
    cert_ = dir_.file("cert.pem");
    const std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                  " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key +
                                  "' -out '" + cert_ + "' >/dev/null 2>&1";
    ok_ = std::system(make_cert.c_str()) == 0;
    if (!ok_) return;
    const std::string script = dir_.file("server.py");
    std::ofstream(script) << R"(import http.server, json, ssl, sys
table = json.loads(sys.argv[3])
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        status, value = table.get(self.path, [404, "fehlt"])
        self.send_response(status)
        body = b""
        if 300 <= status < 400:
            self.send_header("Location", value)
        else:
            body = value.encode()
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), H)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
server.timeout = 20
print(server.server_address[1], flush=True)
for _ in range(int(sys.argv[4])):
    server.handle_request()
)";
    std::string quoted = table_json;
    for (std::size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4) {
      quoted.replace(at, 1, "'\\''");
    }
    const std::string command = "python3 '" + script + "' '" + cert_ + "' '" + key + "' '" + quoted +
                                "' " + std::to_string(requests);
    pipe_ = ::popen(command.c_str(), "r");
    int port = 0;
    ok_ = pipe_ && std::fscanf(pipe_, "%d", &port) == 1 && port > 0;
    port_ = port;
    if (ok_) platform::detail::trust_test_certificates(cert_);
  }
  ~HttpsServer() {
    platform::detail::trust_test_certificates("");
    if (pipe_) ::pclose(pipe_);
  }
  bool ok() const { return ok_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  test_support::TempDir dir_;
  std::string cert_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
  bool ok_ = false;
};

// Once on HTTPS, never back to plain HTTP, as WinHTTP's policy: the plain server is never asked.
TEST(Http, ARedirectFromHttpsDownToHttpIsRefused) {
  HttpServer plain;
  plain.answer("/x", HttpAnswer::ok("unverschluesselt"));
  const std::string table = R"({"/weiter": [302, "/ok"], "/ok": [200, "fein"], "/runter": [302, ")" +
                            plain.url("/x") + R"("]})";
  HttpsServer secure(table, 3);
  ASSERT_TRUE(secure.ok()) << "no openssl or python3 to make the HTTPS server";
  // The server and its certificate work: a redirect that stays on HTTPS is followed.
  EXPECT_EQ(fetch(secure.url("/weiter")).body, "fein");
  try {
    fetch(secure.url("/runter"));
    FAIL() << "the redirect down to HTTP was followed";
  } catch (const platform::HttpError& e) {
    EXPECT_EQ(std::string(e.what()), "Die Anfrage an " + secure.url("/runter") +
                                         " ist fehlgeschlagen: Umleitung von HTTPS auf HTTP abgelehnt.");
  }
  EXPECT_TRUE(plain.requests().empty());
}
#endif

TEST(Http, FollowsRedirects) {
  HttpServer server;
  server.answer("/old", HttpAnswer::redirect(302, "/middle"));
  server.answer("/middle", HttpAnswer::redirect(301, server.url("/new")));
  server.answer("/new", HttpAnswer::ok("moved here"));
  EXPECT_EQ(fetch(server.url("/old")).body, "moved here");
}

struct StatusCase {
  const char* name;
  HttpAnswer answer;
  int status;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

const StatusCase kStatusCases[] = {
    {"not_found", HttpAnswer::with_status(404, "nope"), 404},
    {"server_error", HttpAnswer::with_status(500, "boom"), 500},
    {"redirect_to_a_missing_page", HttpAnswer::redirect(302, "/gone"), 404},
};

class HttpStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(HttpStatus, FailsWithTheStatusAndHandsOnNoBody) {
  HttpServer server;
  server.answer("/f", GetParam().answer);
  bool body_seen = false;
  try {
    platform::http_get({server.url("/f"), {}, 10}, nullptr,
                       [&](const char*, std::size_t) { body_seen = true; });
    FAIL() << "no failure";
  } catch (const platform::HttpError& e) {
    EXPECT_EQ(e.status(), GetParam().status);
    EXPECT_NE(std::string(e.what()).find(std::to_string(GetParam().status)), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(body_seen);
}

INSTANTIATE_TEST_SUITE_P(Http, HttpStatus, testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SlowCase {
  const char* name;
  HttpAnswer answer;
};
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

const SlowCase kSlowCases[] = {
    {"no_answer", HttpAnswer::ok("late").delayed(8000)},
    {"stops_mid_body", HttpAnswer::ok(std::string(1000, 'y')).stalling(10, 8000)},
};

class HttpSlow : public testing::TestWithParam<SlowCase> {};

TEST_P(HttpSlow, GivesUpAfterTheTimeOutForOneRead) {
  HttpServer server;
  server.answer("/f", GetParam().answer);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(fetch(server.url("/f"), 1), platform::HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

INSTANTIATE_TEST_SUITE_P(Http, HttpSlow, testing::ValuesIn(kSlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Http, ASlowButSteadyBodyIsNoTimeOut) {
  // Two pieces 1.5 s apart under a 3-second limit: each read is in time although the whole is not.
  HttpServer server;
  server.answer("/f", HttpAnswer::ok("abcdef").delayed(1500).stalling(3, 1500));
  EXPECT_EQ(fetch(server.url("/f"), 2).body, "abcdef");
}

TEST(Http, NoServerListening) {
  std::string url;
  {
    HttpServer server;
    url = server.url("/f");
  }
  EXPECT_THROW(fetch(url, 5), platform::HttpError);
}

TEST(Http, SendsTheCallersHeaders) {
  HttpServer server;
  server.answer("/f", HttpAnswer::ok("x"));
  fetch(server.url("/f"), 10, {{"User-Agent", "Corvane"}, {"Cache-Control", "no-cache"}});
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/f");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Corvane");
  EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache");
}

TEST(Http, ACallbacksExceptionEndsTheTransferUnchanged) {
  HttpServer server;
  server.answer("/f", HttpAnswer::ok(kLarge));
  struct Enough {};
  EXPECT_THROW(platform::http_get({server.url("/f"), {}, 10}, nullptr,
                                  [](const char*, std::size_t) { throw Enough{}; }),
               Enough);
}

// Bodies that must not be taken whole: each fails with a German text, and nothing of a body that
// was refused up front reaches the caller.
struct LimitCase {
  const char* name;
  HttpAnswer answer;
  std::uint64_t max_bytes;
  const char* text;     // in the failure's text
  bool refused_at_once;  // before the response callback
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

const LimitCase kLimitCases[] = {
    {"announced_above_the_maximum", HttpAnswer::ok(std::string(5000, 'a')), 4096,
     "erlaubt sind hoechstens 4096 Bytes", true},
    {"announced_a_gigabyte_endless_body",
     HttpAnswer::ok(std::string(65536, 'b')).announcing(1 << 30).endless(64u << 20), 1 << 20,
     "erlaubt sind hoechstens 1048576 Bytes", true},
    {"endless_body_without_length", HttpAnswer::ok(std::string(65536, 'c')).without_length().endless(64u << 20),
     1 << 20, "mehr als die erlaubten 1048576 Bytes", false},
    {"body_shorter_than_announced", HttpAnswer::ok(std::string(100, 'd')).announcing(5000), 1 << 20,
     "unvollstaendig", false},
};

class HttpLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(HttpLimit, FailsWithAGermanText) {
  const LimitCase& c = GetParam();
  HttpServer server;
  server.answer("/f", c.answer);
  platform::HttpRequest request{server.url("/f"), {}, 10};
  request.max_bytes = c.max_bytes;
  bool responded = false;
  std::uint64_t received = 0;
  try {
    platform::http_get(
        request, [&](const platform::HttpResponse&) { responded = true; },
        [&](const char*, std::size_t size) { received += size; });
    FAIL() << "no failure";
  } catch (const platform::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
  }
  EXPECT_EQ(responded, !c.refused_at_once);
  EXPECT_LE(received, c.max_bytes);
}

INSTANTIATE_TEST_SUITE_P(Http, HttpLimit, testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Http, ABodyLongerThanAnnouncedIsNeverHandedOnBeyondTheAnnouncement) {
  // Both clients stop at the announced length by themselves; what they hand on must not go beyond.
  HttpServer server;
  server.answer("/f", HttpAnswer::ok(std::string(100000, 'e')).announcing(1000));
  std::uint64_t received = 0;
  try {
    platform::http_get({server.url("/f"), {}, 10}, nullptr,
                       [&](const char*, std::size_t size) { received += size; });
  } catch (const platform::HttpError&) {
  }
  EXPECT_LE(received, 1000u);
}

TEST(Http, ATricklingServerEndsAtTheDeadline) {
  // One byte a second: every read is in time, the whole never is.
  HttpServer server;
  server.answer("/f", HttpAnswer::ok(std::string(600, 't')).without_length().trickling(1000));
  platform::HttpRequest request{server.url("/f"), {}, 10};
  request.deadline_seconds = 3;
  const auto start = std::chrono::steady_clock::now();
  try {
    platform::http_get(request, nullptr, [](const char*, std::size_t) {});
    FAIL() << "no failure";
  } catch (const platform::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("nicht innerhalb von 3 Sekunden beendet"), std::string::npos)
        << e.what();
  }
  // Well before the per-read time-out could have ended it, and long before the body's end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(Http, ADeadlineAlsoCoversTheWaitForTheAnswer) {
  HttpServer server;
  server.answer("/f", HttpAnswer::ok("late").delayed(20000));
  platform::HttpRequest request{server.url("/f"), {}, 30};
  request.deadline_seconds = 2;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(platform::http_get(request, nullptr, nullptr), platform::HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(Http, AnAddressThatIsNoneFails) {
  EXPECT_THROW(fetch("not a url", 2), platform::HttpError);
  EXPECT_THROW(fetch("ftp://127.0.0.1/x", 2), platform::HttpError);
}

}  // namespace
