#include "proxy/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tolvanic {
namespace {

sockaddr_in loopback(NetworkPort port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

std::vector<NetworkPort> freeLoopbackPorts(int count) {
  std::vector<NetworkPort> ports;
  int failures = 0;
  while (static_cast<int>(ports.size()) < count) {
    // Failed attempts are counted over the whole call, and the 101st ends it. A repeated port is
    // not counted.
    if (failures > 100) throw std::system_error(errno, std::generic_category(), "no free loopback port");
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ++failures;
      continue;
    }
    // Binding to port 0 makes the kernel choose a free port, which getsockname then reads back.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(fd);
      ++failures;
      continue;
    }
    const NetworkPort port = ntohs(address.sin_port);
    ::close(fd);
    // The socket is already closed, so the kernel may offer the same port again. A repeat is
    // skipped and the loop goes round once more.
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

bool loopbackPortIsFree(std::int64_t port) {
  const auto checked = networkPort(port);
  // Binding to 0 would succeed on some other port and say nothing about this one.
  if (!checked || *checked == 0) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Lets the bind succeed while old connections of the port linger in TIME_WAIT. On Linux a
  // listening socket still makes it fail.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  const sockaddr_in address = loopback(*checked);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

}  // namespace tolvanic
