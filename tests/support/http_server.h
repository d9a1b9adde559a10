// A loopback HTTP server for the tests: a thread with a listening socket on 127.0.0.1 that answers
// each request from a table of fixed answers, one connection at a time, and closes it after.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "/other"}
  bool content_length = true;  // false: no "Content-Length", the body ends with the connection
  int delay_ms = 0;            // before the status line
  // After this many body bytes, wait stall_ms before the rest (a server that stops mid-body).
  std::size_t stall_after = static_cast<std::size_t>(-1);
  int stall_ms = 0;
  // Announces this "Content-Length" whatever the body's true size (a server that lies).
  long long announced_length = -1;
  // After the body, sends `body` again and again until the client hangs up or this many bytes
  // have gone (an endless body, bounded so that a test never fills the disk).
  std::size_t endless_up_to = 0;
  // Sends the body one byte at a time, this long apart (a server that trickles).
  int trickle_ms = 0;

  static HttpAnswer ok(std::string body) { return with_status(200, std::move(body)); }
  static HttpAnswer with_status(int status, std::string body) {
    HttpAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
  }
  static HttpAnswer redirect(int status, std::string location) {
    HttpAnswer a = with_status(status, "");
    a.headers.emplace_back("Location", std::move(location));
    return a;
  }
  HttpAnswer without_length() const {
    HttpAnswer a = *this;
    a.content_length = false;
    return a;
  }
  HttpAnswer delayed(int ms) const {
    HttpAnswer a = *this;
    a.delay_ms = ms;
    return a;
  }
  HttpAnswer stalling(std::size_t after, int ms) const {
    HttpAnswer a = *this;
    a.stall_after = after;
    a.stall_ms = ms;
    return a;
  }
  HttpAnswer announcing(long long length) const {
    HttpAnswer a = *this;
    a.announced_length = length;
    return a;
  }
  HttpAnswer endless(std::size_t up_to) const {
    HttpAnswer a = *this;
    a.endless_up_to = up_to;
    return a;
  }
  HttpAnswer trickling(int ms) const {
    HttpAnswer a = *this;
    a.trickle_ms = ms;
    return a;
  }
};

struct HttpRequestSeen {
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // A path with no answer gets 404.
  void answer(const std::string& path, HttpAnswer a);
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;
  std::vector<HttpRequestSeen> requests() const;

 private:
  void serve();
  void handle(std::intptr_t connection);
  void send_body(std::intptr_t connection, const HttpAnswer& a);
  // Sleeps, but returns at once when the server is being stopped.
  void pause(int ms);

  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, HttpAnswer> answers_;
  std::vector<HttpRequestSeen> requests_;
  std::thread thread_;
};

}  // namespace test_support
