#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/test_ca.h"

namespace tolvanic {

struct DovecotOptions {
  std::string user = "alice@example.test";
  std::string password = "secret \"pass\"";  // quotes and a blank exercise IMAP quoting
  // Replaces the capabilities announced after login (Dovecot's imap_capability), e.g. to hide MOVE.
  std::string imapCapability;
  // When set, AUTHENTICATE XOAUTH2 is offered and its bearer tokens are checked by POSTing them to this OAuth 2.0
  // token introspection address (RFC 7662), which must answer {"active":true,"email":<user>} for a good token.
  std::string oauth2IntrospectionUrl;
  // Further users with the same password, each with a Maildir home of their own.
  std::vector<std::string> moreUsers;
  // The personal namespace's prefix and hierarchy separator: "INBOX." with '.' lists the folders as INBOX.Sent and
  // so on, and LIST "" "INBOX.*" then leaves INBOX itself out.
  std::string namespacePrefix;
  char namespaceSeparator = '/';
  // Whether Sent, Drafts, Trash, Junk and Archive exist from the start with their special-use attributes; without
  // them the user has INBOX alone.
  bool specialUseFolders = true;
};

// Debian's Dovecot on 127.0.0.1 with a private configuration in `folder` (which must be traversable by the dovecot
// users, as TempDir is): one passwd-file user with a Maildir home, special-use folders Sent, Drafts, Trash, Junk and
// Archive (unless told otherwise), an implicit-TLS listener and a plain listener offering STARTTLS (plain LOGIN
// allowed on both), both with `certificate`. Stopped by the destructor.
class DovecotServer {
 public:
  DovecotServer(const std::filesystem::path& folder, const IssuedCertificate& certificate, DovecotOptions options = {});

  std::uint16_t imapsPort() const { return imapsPort_; }
  std::uint16_t imapPort() const { return imapPort_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  std::string logText() const;
  // One message written straight into the INBOX Maildir: its text, its arrival time (INTERNALDATE, the file's
  // modification time) and its Maildir flag letters ("S" seen, "F" flagged, ...).
  struct SeededMessage {
    std::string text;
    std::optional<std::chrono::system_clock::time_point> receivedAt;
    std::string flags;
  };
  // Writes messages straight into the INBOX Maildir (fast seeding; Dovecot indexes them on the next access).
  void seedInbox(const std::vector<std::string>& messages);
  void seedInbox(const std::vector<SeededMessage>& messages);
  // The same into the INBOX of `user`, one of moreUsers or the first user.
  void seedInbox(const std::string& user, const std::vector<SeededMessage>& messages);
  // The same into another folder of `user` ("Sent": Maildir/.Sent), as a server that files mail itself does.
  void seedMailbox(const std::string& user, const std::string& mailbox, const std::vector<SeededMessage>& messages);
  ServerProcess& process() { return *process_; }
  // Every user's password from now on (the server then refuses the old one); password() keeps the first.
  void changePassword(const std::string& password);
  // Sign-ins the server accepted for `user` so far, from its log.
  int signIns(const std::string& user) const;
  // Sign-ins the server refused for `user` so far, from its log.
  int refusedSignIns(const std::string& user) const;
  // Mail sessions of `user` the server holds now, from its log: its sign-ins less the sessions that have ended.
  int openSessions(const std::string& user) const;
  // Stops the server (its connections end) and starts it again on the same ports and folders.
  void stop();
  void start();

 private:
  void writePasswords(const std::string& password);
  std::vector<std::string> allUsers() const {
    std::vector<std::string> users{options_.user};
    users.insert(users.end(), options_.moreUsers.begin(), options_.moreUsers.end());
    return users;
  }
  DovecotOptions options_;
  std::filesystem::path folder_;
  std::uint16_t imapsPort_ = 0;
  std::uint16_t imapPort_ = 0;
  std::filesystem::path homeOf(const std::string& user) const;

  std::size_t seeded_ = 0;
  std::optional<ServerProcess> process_;
};

}  // namespace tolvanic
