/*
 * Runs a small HTTP/1.1 server on one background thread. serve() accepts a connection, handle()
 * reads the request head, records it, looks up the answer by path and sends it, and serve() then
 * closes the socket. The tests' threads and the server thread share answers_ and requests_ under
 * mutex_. Setting stop_ cuts short the waits made through pause(), so the destructor need not sit
 * out a long delay.
 */
#include "support/http_server.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
void close_socket(Socket s) { closesocket(s); }
constexpr int SEND_FLAGS = 0;
struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
#else
using Socket = int;
void close_socket(Socket s) { ::close(s); }
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a client that gave up must not end the test
#endif

// Waits up to `ms` for data or, on a listener, for a pending connection. A timeout and a select
// error both give false. 1500 ms becomes 1 s and 500000 µs.
bool readable(Socket s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

// send() may take only part of the data, so the loop moves on by what was taken. The 1 MiB cap per
// call keeps the size within an int.
bool send_all(Socket s, const char* data, std::size_t size) {
  while (size > 0) {
    const int n = send(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), SEND_FLAGS);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpServer::HttpServer() {
#ifdef _WIN32
  // A local static, so WSAStartup runs once per process and before the first socket call.
  static WinsockInit winsock;
#endif
  const Socket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below finds out which.
  address.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s, 16) != 0) {
    close_socket(s);
    throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  listener_ = static_cast<std::intptr_t>(s);
  // Started last, because serve() reads listener_ without a lock.
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  {
    // stop_ is atomic, yet it is set under the mutex: otherwise the change could fall between the
    // check and the sleep in pause(), and the notification would be lost.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  // The thread still uses the listener until it has ended, so the join comes before the close.
  thread_.join();
  close_socket(static_cast<Socket>(listener_));
}

void HttpServer::answer(const std::string& path, HttpAnswer a) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(a);
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequestSeen> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::pause(int ms) {
  std::unique_lock lock(mutex_);
  // The mutex is released during the wait, so answer() and requests() still work meanwhile.
  stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void HttpServer::serve() {
  const Socket listener = static_cast<Socket>(listener_);
  while (!stop_) {
    // The short wait lets an idle server notice stop_ within about 50 ms instead of blocking in
    // accept().
    if (!readable(listener, 50)) continue;
    const Socket c = accept(listener, nullptr, nullptr);
#ifdef _WIN32
    if (c == INVALID_SOCKET) continue;
#else
    if (c < 0) continue;
#endif
    handle(static_cast<std::intptr_t>(c));
    close_socket(c);
  }
}

void HttpServer::handle(std::intptr_t connection) {
  const Socket c = static_cast<Socket>(connection);
  std::string head;
  char buffer[4096];
  // Reads up to the blank line that ends the head, or until 64 KiB have come. The 5 seconds apply
  // to each wait, not to the whole head.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    if (!readable(c, 5000)) return;
    const int n = recv(c, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequestSeen seen;
  const auto first_end = head.find("\r\n");
  const std::string first = head.substr(0, first_end);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives "/a?b=1": the query is part
  // of the path looked up. A line without two spaces is dropped, unrecorded and unanswered.
  const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return;
  seen.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  for (std::size_t at = first_end + 2; at < head.size();) {
    const auto end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string line = head.substr(at, end - at);
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      const auto value_at = line.find_first_not_of(' ', colon + 1);
      // A header sent twice keeps its last value.
      seen.headers[lower(line.substr(0, colon))] =
          value_at == std::string::npos ? "" : line.substr(value_at);
    }
    at = end + 2;
  }
  HttpAnswer a;
  {
    // The request is recorded before any reply, so a client that has its answer will find it in
    // requests(). The answer is copied, so the lock is not held during slow sends.
    std::lock_guard lock(mutex_);
    requests_.push_back(seen);
    const auto it = answers_.find(seen.path);
    if (it != answers_.end()) {
      a = it->second;
    } else {
      a.status = 404;
      a.body = "not found";
    }
  }
  if (a.delay_ms > 0) pause(a.delay_ms);
  if (stop_) return;
  std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
  for (const auto& [name, value] : a.headers) out += name + ": " + value + "\r\n";
  // An announced length wins even when content_length is false.
  if (a.announced_length >= 0) {
    out += "Content-Length: " + std::to_string(a.announced_length) + "\r\n";
  } else if (a.content_length) {
    out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (!send_all(c, out.data(), out.size())) return;
  // Only one way of sending applies: trickling comes before endless, and endless before stalling.
  if (a.trickle_ms > 0) {
    for (const char byte : a.body) {
      if (!send_all(c, &byte, 1)) return;
      pause(a.trickle_ms);
      if (stop_) return;
    }
  } else if (a.endless_up_to > 0 && !a.body.empty()) {
    // The limit is checked before each whole copy, so the total can pass it: 1000 bytes with a
    // limit of 2500 sends 3000. An empty body is kept out above, as `sent` would never grow.
    for (std::size_t sent = 0; sent < a.endless_up_to && !stop_; sent += a.body.size()) {
      if (!send_all(c, a.body.data(), a.body.size())) return;
    }
  } else {
    send_body(c, a);
  }
#ifdef _WIN32
  shutdown(c, SD_SEND);
#else
  shutdown(c, SHUT_WR);
#endif
}

void HttpServer::send_body(std::intptr_t connection, const HttpAnswer& a) {
  const Socket c = static_cast<Socket>(connection);
  // The default stall_after is the largest size_t, so the whole body goes at once. With 4 of 10
  // bytes, 4 are sent, then the pause, then 6.
  const std::size_t first_part = std::min(a.stall_after, a.body.size());
  if (!send_all(c, a.body.data(), first_part)) return;
  if (first_part < a.body.size()) {
    pause(a.stall_ms);
    if (stop_) return;
    send_all(c, a.body.data() + first_part, a.body.size() - first_part);
  }
}

}  // namespace test_support
