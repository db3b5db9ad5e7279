#include "support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace tolvanic {

std::uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "bind 127.0.0.1:0");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

bool canBindLoopback(std::int64_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

std::int64_t randomAccountBasePort() {
  // Tests run side by side and each takes the ports of a few accounts plus their +1000 mixed ports: a base whose
  // ports another test holds would route one test's traffic into the other's listener.
  constexpr std::int64_t kPortsChecked = 8;
  std::random_device device;
  std::int64_t base = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    base = 10000 + 2 * static_cast<std::int64_t>(device() % 9000);
    bool free = true;
    for (std::int64_t offset = 0; free && offset < kPortsChecked; ++offset)
      free = canBindLoopback(base + offset) && canBindLoopback(base + 1000 + offset);
    if (free) break;
  }
  return base;
}

}  // namespace tolvanic
