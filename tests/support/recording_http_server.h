#pragma once

#include "support/http_headers.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvanic::testing {

// A loopback HTTP/1.1 server on a thread of its own that records every request and answers it from a
// script: the same reply every time, replies in turn (the last one repeating), or a function of the request.
// With `socks5` it first plays a SOCKS5 server on the same connection (no authentication) and records the
// CONNECT target, as a proxy would see it.
class RecordingHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    // How long the server holds the answer back; a stop of the server cuts it short, so a long one is a stall that
    // costs the test nothing.
    std::chrono::milliseconds delay{0};
    // Without it the answer has no Content-Length: its end is the end of the connection.
    bool announceLength = true;
    // How long the body is held back after the head (cut short by a stop, too).
    std::chrono::milliseconds bodyDelay{0};
    // Head lines sent as they are, each with its CRLF (a Transfer-Encoding, say, with a body written to match).
    std::string headLines;
  };
  struct Request {
    std::string requestLine;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string socksTarget;  // "name:port" or "a.b.c.d:port"
  };

  using Responder = std::function<Reply(const Request&)>;

  explicit RecordingHttpServer(Reply reply, bool socks5 = false)
      : RecordingHttpServer(Responder([reply = std::move(reply)](const Request&) { return reply; }), socks5) {}
  explicit RecordingHttpServer(std::vector<Reply> replies, bool socks5 = false)
      : RecordingHttpServer(Responder([replies = std::move(replies), next = std::size_t(0)](const Request&) mutable {
                              return replies.at(std::min(next++, replies.size() - 1));
                            }),
                            socks5) {}
  explicit RecordingHttpServer(Responder responder, bool socks5 = false)
      : responder_(std::move(responder)), socks5_(socks5), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingHttpServer() {
    std::error_code ignored;
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    stopped_.notify_all();
    asio::io_context io;
    asio::ip::tcp::socket poke(io);
    poke.connect(acceptor_.local_endpoint(), ignored);
    poke.close(ignored);
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::vector<Request> requests() {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      std::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) return;
      try {
        handle(socket);
      } catch (const std::exception&) {
      }
    }
  }

  std::string socksHandshake(asio::ip::tcp::socket& socket) {
    std::uint8_t head[2];
    asio::read(socket, asio::buffer(head));
    std::vector<std::uint8_t> methods(head[1]);
    asio::read(socket, asio::buffer(methods));
    std::uint8_t choice[2] = {5, 0};
    asio::write(socket, asio::buffer(choice));
    std::uint8_t request[4];
    asio::read(socket, asio::buffer(request));
    std::string host;
    if (request[3] == 3) {
      std::uint8_t length;
      asio::read(socket, asio::buffer(&length, 1));
      host.resize(length);
      asio::read(socket, asio::buffer(host));
    } else {
      asio::ip::address_v4::bytes_type bytes;
      asio::read(socket, asio::buffer(bytes));
      host = asio::ip::address_v4(bytes).to_string();
    }
    std::uint8_t port[2];
    asio::read(socket, asio::buffer(port));
    std::uint8_t reply[10] = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
    asio::write(socket, asio::buffer(reply));
    return host + ":" + std::to_string(port[0] << 8 | port[1]);
  }

  void handle(asio::ip::tcp::socket& socket) {
    Request request;
    if (socks5_) request.socksTarget = socksHandshake(socket);
    asio::streambuf buffer;
    asio::read_until(socket, buffer, "\r\n\r\n");
    std::istream stream(&buffer);
    std::getline(stream, request.requestLine);
    if (!request.requestLine.empty() && request.requestLine.back() == '\r') request.requestLine.pop_back();
    request.headers = readHttpHeaders(stream);
    if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
      std::size_t size = std::stoul(length->second);
      std::string rest((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
      if (rest.size() < size) {
        std::string more(size - rest.size(), '\0');
        asio::read(socket, asio::buffer(more));
        rest += more;
      }
      request.body = rest;
    }
    Reply reply;
    {
      std::lock_guard guard(lock_);
      requests_.push_back(request);
      reply = responder_(request);
    }
    if (!holdBack(reply.delay)) return;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    if (reply.announceLength) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += reply.headLines + "X-Scripted: yes\r\nConnection: close\r\n\r\n";
    std::error_code ignored;
    asio::write(socket, asio::buffer(head), ignored);
    if (ignored || !holdBack(reply.bodyDelay)) return;
    asio::write(socket, asio::buffer(reply.body), ignored);
  }

  // Waits `pause` unless the server stops first; false when it stopped.
  bool holdBack(std::chrono::milliseconds pause) {
    std::unique_lock guard(lock_);
    return !stopped_.wait_for(guard, pause, [this] { return stopping_.load(); });
  }

  Responder responder_;
  bool socks5_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable stopped_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace tolvanic::testing
