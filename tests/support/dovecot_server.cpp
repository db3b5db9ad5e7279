#include "support/dovecot_server.h"

#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ports.h"
#include "support/process_table.h"

namespace tolvanic {
namespace {

struct Ids {
  uid_t uid;
  gid_t gid;
};

Ids dovecotIds() {
  const passwd* entry = ::getpwnam("dovecot");
  if (!entry) throw std::runtime_error("the dovecot user does not exist (is dovecot-imapd installed?)");
  return {entry->pw_uid, entry->pw_gid};
}

// A running Dovecot takes and drops lock files in the tree meanwhile: one gone before it is reached is no failure.
void chownTree(const std::filesystem::path& root, Ids ids) {
  const auto own = [ids](const std::filesystem::path& path) {
    if (::chown(path.c_str(), ids.uid, ids.gid) != 0 && errno != ENOENT)
      throw std::runtime_error("chown " + path.string());
  };
  own(root);
  std::error_code error;
  const auto options = std::filesystem::directory_options::skip_permission_denied;
  for (std::filesystem::recursive_directory_iterator entry(root, options, error), end; !error && entry != end;
       entry.increment(error))
    own(entry->path());
  if (error && error != std::errc::no_such_file_or_directory)
    throw std::runtime_error("chown " + root.string() + ": " + error.message());
}

std::string configuration(const std::filesystem::path& folder, const IssuedCertificate& certificate,
                          std::uint16_t imapPort, std::uint16_t imapsPort, Ids ids, const DovecotOptions& options) {
  std::ostringstream c;
  c << "base_dir = " << (folder / "run").string() << "\n"
    << "state_dir = " << (folder / "state").string() << "\n"
    << "log_path = " << (folder / "dovecot.log").string() << "\n"
    << "protocols = imap\n"
    << "listen = 127.0.0.1\n"
    << "default_login_user = dovenull\n"
    << "default_internal_user = dovecot\n"
    << "default_internal_group = dovecot\n"
    << "first_valid_uid = " << ids.uid << "\n"
    << "first_valid_gid = " << ids.gid << "\n"
    << "ssl = yes\n"
    << "ssl_min_protocol = TLSv1.2\n"
    << "ssl_cert = <" << certificate.certificatePath.string() << "\n"
    << "ssl_key = <" << certificate.keyPath.string() << "\n"
    << "auth_mechanisms = plain login" << (options.oauth2IntrospectionUrl.empty() ? "" : " xoauth2") << "\n"
    << "disable_plaintext_auth = no\n"
    << "auth_failure_delay = 0\n"
    << "mail_location = maildir:~/Maildir\n"
    // IDLE learns of changes through inotify; when a loaded machine runs out of inotify instances Dovecot falls
    // back to polling, every 30 s by default, longer than a test waits for an event.
    << "mailbox_idle_check_interval = 1 secs\n"
    << (options.imapCapability.empty() ? "" : "imap_capability = " + options.imapCapability + "\n")
    << (options.oauth2IntrospectionUrl.empty() ? ""
                                               : "passdb {\n  driver = oauth2\n  mechanisms = xoauth2\n  args = " +
                                                     (folder / "oauth2.conf").string() + "\n}\n")
    << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << (folder / "passwd").string() << "\n}\n"
    << "userdb {\n  driver = passwd-file\n  args = " << (folder / "passwd").string() << "\n}\n"
    << "service imap-login {\n"
    << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << imapPort << "\n  }\n"
    << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << imapsPort << "\n    ssl = yes\n  }\n"
    << "}\n"
    << "service anvil {\n  chroot =\n}\n"
    << "namespace inbox {\n  inbox = yes\n  separator = " << options.namespaceSeparator << "\n";
  if (!options.namespacePrefix.empty()) c << "  prefix = " << options.namespacePrefix << "\n";
  if (options.specialUseFolders) {
    for (const char* role : {"Sent", "Drafts", "Trash", "Junk", "Archive"})
      c << "  mailbox " << role << " {\n    special_use = \\" << role << "\n    auto = create\n  }\n";
  }
  c << "}\n";
  return c.str();
}

}  // namespace

DovecotServer::DovecotServer(const std::filesystem::path& folder, const IssuedCertificate& certificate,
                             DovecotOptions options)
    : options_(std::move(options)), folder_(folder) {
  const Ids ids = dovecotIds();
  std::filesystem::create_directories(folder_ / "run");
  std::filesystem::create_directories(folder_ / "state");
  std::filesystem::create_directories(folder_ / "home");
  chownTree(folder_ / "home", ids);
  for (const auto& user : options_.moreUsers) std::filesystem::create_directories(homeOf(user));
  writePasswords(options_.password);
  if (!options_.moreUsers.empty()) chownTree(folder_ / "homes", ids);
  if (!options_.oauth2IntrospectionUrl.empty()) {
    std::ofstream oauth2(folder_ / "oauth2.conf");
    oauth2 << "introspection_url = " << options_.oauth2IntrospectionUrl << "\n"
           << "introspection_mode = post\n"
           << "username_attribute = email\n"
           << "active_attribute = active\n"
           << "active_value = true\n";
  }
  // Another test may take a free port before Dovecot binds it; try a few.
  for (int attempt = 1;; ++attempt) {
    imapPort_ = freeLoopbackPort();
    imapsPort_ = freeLoopbackPort();
    {
      std::ofstream conf(folder_ / "dovecot.conf");
      conf << configuration(folder_, certificate, imapPort_, imapsPort_, ids, options_);
    }
    try {
      start();
      return;
    } catch (const std::exception&) {
      process_.reset();
      if (attempt == 3) throw std::runtime_error("Dovecot did not start:\n" + logText());
    }
  }
}

void DovecotServer::seedInbox(const std::vector<std::string>& messages) {
  std::vector<SeededMessage> seeded;
  for (const auto& text : messages) seeded.push_back({text, std::nullopt, ""});
  seedInbox(seeded);
}

void DovecotServer::seedInbox(const std::vector<SeededMessage>& messages) { seedInbox(options_.user, messages); }

std::filesystem::path DovecotServer::homeOf(const std::string& user) const {
  if (user == options_.user) return folder_ / "home";
  return folder_ / "homes" / user;
}

void DovecotServer::seedInbox(const std::string& user, const std::vector<SeededMessage>& messages) {
  seedMailbox(user, "INBOX", messages);
}

void DovecotServer::seedMailbox(const std::string& user, const std::string& mailbox,
                                const std::vector<SeededMessage>& messages) {
  const Ids ids = dovecotIds();
  const auto maildir = mailbox == "INBOX" ? homeOf(user) / "Maildir" : homeOf(user) / "Maildir" / ("." + mailbox);
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(maildir / sub);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto name =
        std::to_string(1700000000 + seeded_) + ".M" + std::to_string(seeded_) + "P1.seed:2," + messages[i].flags;
    ++seeded_;
    const auto path = maildir / "cur" / name;
    std::ofstream(path, std::ios::binary) << messages[i].text;
    if (messages[i].receivedAt) {
      const auto since = messages[i].receivedAt->time_since_epoch();
      timespec times[2];
      times[0].tv_sec = times[1].tv_sec =
          static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
      times[0].tv_nsec = times[1].tv_nsec = 0;
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
  chownTree(homeOf(user), ids);
}

void DovecotServer::writePasswords(const std::string& password) {
  const Ids ids = dovecotIds();
  {
    // user:password:uid:gid:gecos:home; passwords in the clear are fine for a throw-away test server.
    std::ofstream passwd(folder_ / "passwd.new");
    for (const auto& user : allUsers()) {
      passwd << user << ":" << password << ":" << ids.uid << ":" << ids.gid << "::" << homeOf(user).string() << "\n";
    }
  }
  std::filesystem::permissions(folder_ / "passwd.new",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // Replaced whole, so that Dovecot never reads half a file; it reads the file again once it has changed.
  std::filesystem::rename(folder_ / "passwd.new", folder_ / "passwd");
}

void DovecotServer::changePassword(const std::string& password) {
  writePasswords(password);
  // Dovecot looks at the file at most once a second, at the first sign-in of a second: one later in the second of
  // the change may still meet the old passwords. From the next second on, every sign-in meets the new ones.
  const std::time_t changed = std::time(nullptr);
  while (std::time(nullptr) <= changed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int DovecotServer::signIns(const std::string& user) const {
  // "imap-login: Info: Login: user=<alice@example.test>, method=PLAIN, ..."
  int accepted = 0;
  std::istringstream lines(logText());
  for (std::string line; std::getline(lines, line);)
    if (line.find("Login: user=<" + user + ">") != std::string::npos) ++accepted;
  return accepted;
}

int DovecotServer::refusedSignIns(const std::string& user) const {
  // "... (auth failed, 2 attempts in 4 secs): user=<alice@example.test>, ..."
  const std::string marker = "auth failed, ";
  int refused = 0;
  std::istringstream lines(logText());
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(marker);
    if (at == std::string::npos || line.find("user=<" + user + ">") == std::string::npos) continue;
    refused += std::atoi(line.c_str() + at + marker.size());
  }
  return refused;
}

int DovecotServer::openSessions(const std::string& user) const {
  // "imap(alice@example.test)<4242><...>: Info: Disconnected: Logged out in=..."
  const std::string session = "imap(" + user + ")";
  int ended = 0;
  std::istringstream lines(logText());
  for (std::string line; std::getline(lines, line);)
    if (line.find(session) != std::string::npos && line.find(": Disconnected") != std::string::npos) ++ended;
  return signIns(user) - ended;
}

void DovecotServer::stop() {
  // The mail sessions are processes of their own that outlive the master: they are ended too, as a server that
  // goes down ends its connections. They are held before the master stops, since most end with it and their ids
  // are free for other processes by the time they would be killed.
  std::map<pid_t, std::string> family{{process_->pid(), ""}};
  std::vector<HeldProcess> held;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : runningProcesses()) {
      if (!family.contains(entry.parent) || !family.emplace(entry.pid, entry.command).second) continue;
      grew = true;
      if (auto member = HeldProcess::hold(entry)) held.push_back(std::move(*member));
    }
  }
  process_->stop();
  for (const auto& member : held) member.signal(SIGKILL);
  // They hold the master's listening sockets until they are gone, and a start that follows at once would find its
  // own ports taken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (const auto& member : held)
    member.waitForExit(
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                 std::chrono::milliseconds(0)));
}

void DovecotServer::start() {
  process_.reset();
  ServerProcessOptions process;
  process.program = "/usr/sbin/dovecot";
  process.args = {"-F", "-c", (folder_ / "dovecot.conf").string()};
  process.logDirectory = folder_;
  process.name = "dovecot-run";
  process_.emplace(std::move(process));
  process_->waitForPort(imapsPort_);
  process_->waitForPort(imapPort_);
}

std::string DovecotServer::logText() const {
  std::ifstream log(folder_ / "dovecot.log");
  std::ostringstream text;
  text << log.rdbuf();
  return text.str();
}

}  // namespace tolvanic
