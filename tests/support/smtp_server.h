#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {

struct SmtpTestServerOptions {
  enum class Tls { startTls, implicit, none };
  Tls tls = Tls::startTls;  // startTls: STARTTLS required before any mail command, AUTH only under TLS
  std::string user = "sender@smtp.test";
  std::string password = "s3cret pass";
  std::vector<std::string> moreUsers;               // further users with the same password
  std::string accessToken = "token-1";              // accepted by AUTH XOAUTH2
  std::uint64_t sizeLimit = 0;                      // announced with SIZE when non-zero
  std::vector<std::string> refusedRecipients;       // RCPT TO answered 550
  std::vector<std::string> excludedAuthMechanisms;  // of LOGIN, PLAIN, XOAUTH2
  // An answer the server holds back until release(): the one to MAIL FROM (nothing of the message has gone out),
  // or the one after the end of the data (the server has the whole message).
  enum class Hold { none, mailFrom, afterDataEnd };
  Hold hold = Hold::none;
  // The server takes each message whole (it is stored) and then drops the connection instead of answering the end
  // of its data, as a server or a route that fails at that moment does.
  bool dropAfterTakingData = false;
};

// What the server can be told to do wrong from a moment on (SmtpTestServer::misbehave).
enum class SmtpMisbehaviour {
  unreadableDataEndAnswer,   // the end of the data is answered, once the message is stored, by a line without a code
  deferRecipientsOnceTaken,  // RCPT TO is answered 451 once the server has stored a message
};

// One message as the server stored it.
struct ReceivedSmtpMessage {
  std::string ehloName;
  bool overTls = false;
  std::string user;  // empty when the session did not authenticate
  std::string mailFrom;
  std::vector<std::string> mailOptions;
  std::vector<std::string> recipients;
  std::string data;  // as received after the DATA command, dot-unstuffed, CRLF kept
};

// aiosmtpd (Debian's python3-aiosmtpd) on 127.0.0.1 with a certificate for "smtp.test" from a fresh test CA.
// Started in the constructor, stopped in the destructor.
class SmtpTestServer {
 public:
  explicit SmtpTestServer(SmtpTestServerOptions options = {});
  ~SmtpTestServer();

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& caCertificatePath() const { return ca_.caCertificatePath(); }
  const SmtpTestServerOptions& options() const { return options_; }
  // What the server accepted so far, oldest first.
  std::vector<ReceivedSmtpMessage> received() const;
  std::string logText() const { return process_->logText(); }
  // Whether the server holds an answer back now (see SmtpTestServerOptions::hold).
  bool isHolding() const;
  // Lets every held answer go, and no further one is held.
  void release();
  // From now on the server does these wrong (and nothing else).
  void misbehave(const std::vector<SmtpMisbehaviour>& ways);
  // The address of every MAIL FROM the server got, in order, including those of transactions it never completed.
  std::vector<std::string> mailFromCommands() const;

 private:
  SmtpTestServerOptions options_;
  TempDir dir_;
  TestCertificateAuthority ca_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace tolvanic
