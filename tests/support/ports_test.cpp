#include "support/ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvanic {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// The errno of a connect to 127.0.0.1:`port` (0 when it connected).
int connectError(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto address = loopback(port);
  const int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The errno of binding (and, with `listen`, listening on) 127.0.0.1:`port` as a server does, SO_REUSEADDR on.
int takeError(std::uint16_t port, bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  const auto address = loopback(port);
  int error = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
  if (error == 0 && listen) error = ::listen(fd, 1) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// A port held closed refuses every connection and no server can take it while it is held; it is free once let go.
TEST(ClosedLoopbackPort, RefusesConnectionsAndNobodyTakesItWhileHeld) {
  std::optional<ClosedLoopbackPort> closed(std::in_place);
  const std::uint16_t port = closed->port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(connectError(port), ECONNREFUSED);
  EXPECT_EQ(takeError(port, false), EADDRINUSE);
  EXPECT_EQ(connectError(port), ECONNREFUSED);
  closed.reset();
  EXPECT_EQ(takeError(port, true), 0);
}

// Test processes run side by side and each takes account ports from its base: no two live processes, nor two calls
// in one, may be given bases whose ports or +1000 mixed ports meet.
TEST(RandomAccountBasePort, ProcessesAliveTogetherNeverShareAPort) {
  constexpr int kProcesses = 8;
  constexpr int kBasesEach = 20;
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  std::vector<pid_t> children;
  std::vector<int> readers;
  for (int i = 0; i < kProcesses; ++i) {
    int bases[2];
    ASSERT_EQ(::pipe(bases), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(release[1]);
      ::close(bases[0]);
      for (int n = 0; n < kBasesEach; ++n) {
        const std::int64_t base = randomAccountBasePort();
        if (::write(bases[1], &base, sizeof(base)) != sizeof(base)) ::_exit(1);
      }
      ::close(bases[1]);
      char ignored;
      (void)::read(release[0], &ignored, 1);  // holds its bases until the parent has them all
      ::_exit(0);
    }
    ::close(bases[1]);
    children.push_back(child);
    readers.push_back(bases[0]);
  }
  std::vector<std::int64_t> all;
  for (int reader : readers) {
    std::int64_t base = 0;
    while (::read(reader, &base, sizeof(base)) == sizeof(base)) all.push_back(base);
    ::close(reader);
  }
  ::close(release[0]);
  ::close(release[1]);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kBasesEach));
  const auto meet = [](std::int64_t a, std::int64_t b) { return a < b + 16 && b < a + 16; };
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i] % 2, 0) << all[i];
    EXPECT_FALSE(meet(all[i], 19000) || meet(all[i] + 1000, 19000) || meet(all[i], 20000) || meet(all[i] + 1000, 20000))
        << all[i] << " meets the application's own ports";
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const bool shared = meet(all[i], all[j]) || meet(all[i] + 1000, all[j]) || meet(all[i], all[j] + 1000) ||
                          meet(all[i] + 1000, all[j] + 1000);
      EXPECT_FALSE(shared) << all[i] << " and " << all[j];
    }
  }
}

}  // namespace
}  // namespace tolvanic
