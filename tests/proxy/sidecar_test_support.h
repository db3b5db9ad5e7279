/*
 * Blocking helpers for tests: reading and writing a whole file, and a client that reaches a
 * loopback port through a SOCKS5 proxy. The client writes and reads in strict turn on one socket,
 * so it needs no running event loop, and the socket it returns is positioned at the first byte
 * from the target.
 */
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/event_loop_thread.h"
#include "support/eventually.h"

namespace tolvanic::testing {

using tolvanic::EventLoopThread;

// Gives an empty string when the file cannot be opened, so a caller cannot tell a missing file
// from an empty one.
inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream is destroyed at the end of the statement, so
// the text is flushed before the function returns.
inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A blocking SOCKS5 CONNECT (no authentication) to 127.0.0.1:targetPort through 127.0.0.1:proxyPort.
inline asio::ip::tcp::socket socksConnect(asio::io_context& io, std::uint16_t proxyPort, std::uint16_t targetPort) {
  using asio::ip::tcp;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), proxyPort));
  std::uint8_t greeting[3] = {5, 1, 0};
  asio::write(socket, asio::buffer(greeting));
  std::uint8_t choice[2];
  asio::read(socket, asio::buffer(choice));
  // The port goes high byte first: 8080 is 0x1F90 and is sent as 0x1F, 0x90.
  std::uint8_t request[10] = {5,
                              1,
                              0,
                              1,
                              127,
                              0,
                              0,
                              1,
                              static_cast<std::uint8_t>(targetPort >> 8),
                              static_cast<std::uint8_t>(targetPort & 0xff)};
  asio::write(socket, asio::buffer(request));
  // Ten bytes are a reply with an IPv4 address: 4 of header, 4 of address, 2 of port. Reading no
  // more leaves early target bytes in the socket.
  std::uint8_t reply[10];
  asio::read(socket, asio::buffer(reply));
  if (reply[1] != 0) throw std::runtime_error("SOCKS5 CONNECT refused");
  return socket;
}

}  // namespace tolvanic::testing
