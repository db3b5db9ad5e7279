#pragma once
// A loopback web server that counts every TCP connection made to it and answers each at once with an empty response,
// so an engine keeps trying: a preconnect that never sends a request counts as much as a fetch.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace tolvanic {

class ConnectionCanary {
 public:
  ConnectionCanary() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] {
      while (!stopping_) {
        asio::ip::tcp::socket socket(io_);
        std::error_code error;
        acceptor_.accept(socket, error);
        if (error || stopping_) return;
        ++connections_;
        static constexpr std::string_view kReply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(kReply), error);
        socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
      }
    });
  }
  ~ConnectionCanary() {
    stopping_ = true;
    asio::io_context io;
    asio::ip::tcp::socket poke(io);
    std::error_code ignored;
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  int connections() const { return connections_; }
  int port() const { return acceptor_.local_endpoint().port(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/" + path;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> connections_ = 0;
};

}  // namespace tolvanic
