/*
 * Lets a test watch and steer fake launcher processes over a Unix socket. The harness's thread
 * accepts each connection, sends it the current scenario and splits what arrives into one JSON
 * message per line. The messages go into the connection's queue, where the test's thread waits for
 * them, while actions go back on the same socket. Harness and connection each have their own mutex
 * and condition variable.
 */
#include "support/fake_launcher.h"

#include <map>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvanic {

// Shared ownership keeps the descriptor open until the last holder lets go, so its number cannot
// be reused under a test that still has the connection.
FakeLauncherConnection::~FakeLauncherConnection() { ::close(fd_); }

FakeLauncherConnection::Json FakeLauncherConnection::hello() const {
  std::lock_guard lock(mutex_);
  return hello_;
}

std::vector<std::string> FakeLauncherConnection::argv() const {
  return hello()["argv"].get<std::vector<std::string>>();
}

void FakeLauncherConnection::deliver(Json message) {
  std::lock_guard lock(mutex_);
  if (message.contains("hello")) {
    hello_ = message["hello"];
  } else {
    // Kept twice: next() consumes reports_, while received_ stays a full history. The copy must
    // come before the move below.
    if (message.contains("received")) received_.push_back(message["received"].get<std::string>());
    reports_.push_back(std::move(message));
  }
  changed_.notify_all();
}

void FakeLauncherConnection::markClosed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

FakeLauncherConnection::Json FakeLauncherConnection::next(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Closing wakes the wait at once, but reports queued before it are still handed out first.
  if (!changed_.wait_for(lock, limit, [&] { return !reports_.empty() || closed_; }) || reports_.empty())
    throw std::runtime_error("the fake launcher reported nothing more");
  auto message = std::move(reports_.front());
  reports_.pop_front();
  return message;
}

FakeLauncherConnection::Json FakeLauncherConnection::waitFor(const std::function<bool(const Json&)>& matches,
                                                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The limit covers the whole search: with 10 s given and 3 s spent on other reports, next()
    // gets 7 s. Past the deadline it is 0, which still takes a report already queued.
    auto message = next(std::max(left, std::chrono::milliseconds(0)));
    if (matches(message)) return message;
  }
}

std::string FakeLauncherConnection::waitForCommand(std::string_view cmd, std::chrono::milliseconds limit) {
  auto message = waitFor(
      [&](const Json& m) {
        if (!m.contains("received")) return false;
        // With exceptions off, a line that is not JSON gives a discarded value, which is no object
        // and so does not match.
        auto line = Json::parse(m["received"].get<std::string>(), nullptr, false);
        return line.is_object() && line.value("cmd", "") == cmd;
      },
      limit);
  return message["received"].get<std::string>();
}

std::vector<std::string> FakeLauncherConnection::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FakeLauncherConnection::send(const Json& action) {
  const auto text = action.dump() + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    // May take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error instead of a SIGPIPE that would end the test process.
    auto n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("the fake launcher's control socket is closed");
    sent += static_cast<std::size_t>(n);
  }
}

FakeLauncherHarness::FakeLauncherHarness(std::filesystem::path directory, std::string scenario)
    : directory_(std::move(directory)), scenario_(std::move(scenario)) {
  std::filesystem::create_directories(directory_);
  std::filesystem::copy_file(std::filesystem::path(TOLVANIC_TEST_SUPPORT_DIR) / "fake_launcher.py", scriptPath(),
                             std::filesystem::copy_options::overwrite_existing);
  const auto socketPath = (directory_ / "control.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the zeroed last byte must remain as
  // terminator.
  if (socketPath.size() >= sizeof address.sun_path) throw std::runtime_error("control socket path too long");
  socketPath.copy(address.sun_path, socketPath.size());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "control socket");
  // Started last, as serve() polls both the listener and the wake pipe.
  thread_ = std::thread([this] { serve(); });
}

FakeLauncherHarness::~FakeLauncherHarness() {
  // The byte makes poll() return and serve() end; the descriptors may be closed only after the
  // join.
  if (wake_[1] >= 0) {
    (void)::write(wake_[1], "x", 1);
    thread_.join();
  }
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void FakeLauncherHarness::setScenario(std::string scenario) {
  std::lock_guard lock(mutex_);
  scenario_ = std::move(scenario);
}

std::shared_ptr<FakeLauncherConnection> FakeLauncherHarness::nextLaunch(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Looks only at the front, so launches are handed out in the order they were accepted, even if a
  // later one says hello first. It takes the connection's mutex while holding the harness's.
  auto said = [&] { return !launches_.empty() && !launches_.front()->hello().is_null(); };
  if (!changed_.wait_for(lock, limit, said)) throw std::runtime_error("no fake launcher started");
  auto launch = launches_.front();
  launches_.pop_front();
  return launch;
}

void FakeLauncherHarness::serve() {
  struct Open {
    std::shared_ptr<FakeLauncherConnection> connection;
    std::string buffer;
  };
  std::map<int, Open> open;
  for (;;) {
    // Rebuilt every round because connections come and go; slots 0 and 1 are fixed, so connections
    // start at index 2.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& [fd, entry] : open) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        auto connection = std::make_shared<FakeLauncherConnection>(fd);
        std::string scenario;
        {
          std::lock_guard lock(mutex_);
          scenario = scenario_;
          launches_.push_back(connection);
        }
        connection->send({{"scenario", scenario}});
        open[fd] = {connection, {}};
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto& entry = open[fds[i].fd];
      char buffer[65536];
      auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        entry.connection->markClosed();
        open.erase(fds[i].fd);
        continue;
      }
      entry.buffer.append(buffer, static_cast<std::size_t>(n));
      // A read may end inside a message or hold several: after `{"a":1}\n{"b"` the first is
      // delivered and `{"b"` waits for the rest.
      for (std::size_t end; (end = entry.buffer.find('\n')) != std::string::npos;) {
        entry.connection->deliver(nlohmann::json::parse(entry.buffer.substr(0, end)));
        entry.buffer.erase(0, end + 1);
      }
      // deliver() wakes only waiters on the connection, so nextLaunch() is told here. Taking the
      // mutex keeps the notice from falling between its check for a hello and its sleep.
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
  }
}

}  // namespace tolvanic
