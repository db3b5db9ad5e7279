#include "support/ports.h"

#include "app/composition_constants.h"
#include "proxy/port_allocator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

namespace tolvanic {

namespace {

// A TCP socket bound to a port of 127.0.0.1 the system picked (without SO_REUSEADDR, so nobody else binds it while
// it is open), and that port.
std::pair<int, std::uint16_t> boundLoopbackSocket() {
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
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

std::uint16_t freeLoopbackPort() {
  const auto [fd, port] = boundLoopbackSocket();
  ::close(fd);
  return port;
}

// On Linux a connect to a port whose only socket is bound but not listening gets a reset: refused.
ClosedLoopbackPort::ClosedLoopbackPort() { std::tie(fd_, port_) = boundLoopbackSocket(); }

ClosedLoopbackPort::~ClosedLoopbackPort() { ::close(fd_); }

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

// Bases lie on a grid of slots whose ports, and their +1000 mixed ports, never overlap another slot's: a slot is
// 16 ports in the lower half of a 2000-port block, its mixed ports the same 16 in the upper half.
constexpr std::int64_t kMixed = PortAllocator::kMixedPortOffset;
constexpr std::int64_t kFirstBase = 10000;
constexpr std::int64_t kBlock = 2 * kMixed;
constexpr std::int64_t kSlotWidth = 16;
constexpr std::int64_t kSlotsPerBlock = kMixed / kSlotWidth;
constexpr std::int64_t kBlocks = 9;
constexpr std::int64_t kSlots = kBlocks * kSlotsPerBlock;
constexpr std::int64_t kApplicationsOwnBase = composition::loopbackBasePort;  // when no test gives it a base

std::int64_t slotBase(std::int64_t slot) {
  return kFirstBase + kBlock * (slot / kSlotsPerBlock) + kSlotWidth * (slot % kSlotsPerBlock);
}

bool overlapsTheApplicationsOwnPorts(std::int64_t base) {
  const auto overlaps = [&](std::int64_t from, std::int64_t to) {
    return from < to + kSlotWidth && to < from + kSlotWidth;
  };
  return overlaps(base, kApplicationsOwnBase) || overlaps(base + kMixed, kApplicationsOwnBase) ||
         overlaps(base, kApplicationsOwnBase + kMixed) || overlaps(base + kMixed, kApplicationsOwnBase + kMixed);
}

// Tests run side by side, one process each, and pick their bases before they bind anything: two that picked
// overlapping ports would each find the other's listeners. A slot is held by a lock on its byte of a shared file
// until the process ends, so no two live tests share one.
class SlotLocks {
 public:
  SlotLocks() {
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/tolvanic-test-port-slots";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  }
  SlotLocks(const SlotLocks&) = delete;
  SlotLocks& operator=(const SlotLocks&) = delete;

  // Kept for the process's life: closing the file would drop every lock this process holds on it.
  bool take(std::int64_t slot) {
    std::lock_guard guard(lock_);
    if (taken_.count(slot)) return false;  // a process's own locks never refuse it
    if (fd_ >= 0 && !lockByte(slot, F_WRLCK)) return false;
    taken_.insert(slot);
    return true;
  }
  void release(std::int64_t slot) {
    std::lock_guard guard(lock_);
    if (fd_ >= 0) lockByte(slot, F_UNLCK);
    taken_.erase(slot);
  }

 private:
  bool lockByte(std::int64_t slot, short type) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = slot;
    region.l_len = 1;
    return ::fcntl(fd_, F_SETLK, &region) == 0;
  }

  int fd_ = -1;
  std::mutex lock_;
  std::set<std::int64_t> taken_;
};

}  // namespace

std::int64_t randomAccountBasePort() {
  static SlotLocks locks;
  std::random_device device;
  std::int64_t base = slotBase(1);
  for (int attempt = 0; attempt < 256; ++attempt) {
    const auto slot = static_cast<std::int64_t>(device() % kSlots);
    base = slotBase(slot);
    if (overlapsTheApplicationsOwnPorts(base) || !locks.take(slot)) continue;
    bool free = true;
    for (std::int64_t offset = 0; free && offset < kSlotWidth; ++offset)
      free = canBindLoopback(base + offset) && canBindLoopback(base + kMixed + offset);
    if (free) return base;
    locks.release(slot);
  }
  return base;
}

}  // namespace tolvanic
