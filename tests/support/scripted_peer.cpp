#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tolvanic {
namespace {

std::string hex(const ScriptedPeer::Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (auto byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
    text += ' ';
  }
  return text;
}

// Reads exactly `size` bytes; fewer when the peer closes first.
ScriptedPeer::Bytes readExactly(int fd, std::size_t size) {
  ScriptedPeer::Bytes bytes(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, bytes.data() + got, size - got, 0);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<Step> script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "scripted peer listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
  // shutdown() wakes a blocked accept or recv on the peer's thread.
  ::shutdown(listenFd_, SHUT_RDWR);
  {
    std::lock_guard guard(mutex_);
    if (connectionFd_ >= 0) {
      ::shutdown(connectionFd_, SHUT_RDWR);
    }
  }
  thread_.join();
  ::close(listenFd_);
}

void ScriptedPeer::run() {
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  std::string failure = "no connection was accepted";
  if (fd >= 0) {
    {
      std::lock_guard guard(mutex_);
      connectionFd_ = fd;
      accepted_ = true;
    }
    changed_.notify_all();
    failure = play(fd);
  }
  std::lock_guard guard(mutex_);
  if (connectionFd_ >= 0) {
    ::close(connectionFd_);
    connectionFd_ = -1;
  }
  failure_ = failure;
  done_ = true;
  changed_.notify_all();
}

std::string ScriptedPeer::play(int fd) {
  for (std::size_t i = 0; i < script_.size(); ++i) {
    const Step& step = script_[i];
    const std::string where = "step " + std::to_string(i + 1) + ": ";
    switch (step.kind) {
      case Step::Kind::expect: {
        Bytes got = readExactly(fd, step.bytes.size());
        if (got != step.bytes) {
          return where + "expected " + hex(step.bytes) + "got " + hex(got);
        }
        break;
      }
      case Step::Kind::send:
        if (::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(step.bytes.size())) {
          return where + "send failed";
        }
        break;
      case Step::Kind::close: {
        std::lock_guard guard(mutex_);
        ::close(connectionFd_);
        connectionFd_ = -1;
        return "";
      }
      case Step::Kind::recordUntilClosed: {
        std::uint8_t buffer[4096];
        while (true) {
          ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
          if (n <= 0) {
            break;
          }
          std::lock_guard guard(mutex_);
          recorded_.insert(recorded_.end(), buffer, buffer + n);
        }
        break;
      }
    }
    {
      std::lock_guard guard(mutex_);
      completedSteps_ = i + 1;
    }
    changed_.notify_all();
  }
  return "";
}

std::string ScriptedPeer::waitDone(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
    return "the script did not end in time";
  }
  return failure_;
}

bool ScriptedPeer::waitForSteps(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return completedSteps_ >= count || done_; });
  return completedSteps_ >= count;
}

bool ScriptedPeer::accepted() const {
  std::lock_guard guard(mutex_);
  return accepted_;
}

ScriptedPeer::Bytes ScriptedPeer::recorded() const {
  std::lock_guard guard(mutex_);
  return recorded_;
}

namespace socks5_bytes {

ScriptedPeer::Bytes of(std::initializer_list<int> values) {
  ScriptedPeer::Bytes bytes;
  for (int value : values) {
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

ScriptedPeer::Bytes text(const std::string& value) { return ScriptedPeer::Bytes(value.begin(), value.end()); }

ScriptedPeer::Bytes concat(std::initializer_list<ScriptedPeer::Bytes> parts) {
  ScriptedPeer::Bytes bytes;
  for (const auto& part : parts) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

ScriptedPeer::Bytes connectIPv4Loopback(std::uint16_t port) {
  return of({0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, port >> 8, port & 0xFF});
}

ScriptedPeer::Bytes successReply() { return of({0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x04, 0x38}); }

}  // namespace socks5_bytes

}  // namespace tolvanic
