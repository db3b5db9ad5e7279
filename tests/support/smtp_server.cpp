/*
 * Runs the Python script smtp_server.py as a child process and exchanges state with it through
 * files in one temporary directory. The constructor turns the options into command line arguments
 * and returns only once the child has announced itself. From then on marker files serve
 * isHolding() and release(), a small text file carries the output of misbehave(), and the spool
 * folders and the log are read afresh by each call to received() and mailFromCommands().
 */
#include "support/smtp_server.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/ports.h"

namespace tolvanic {

namespace {

// Debian's interpreter: the one that has python3-aiosmtpd.
const std::filesystem::path python = "/usr/bin/python3";
const std::filesystem::path script = std::filesystem::path(TOLVANIC_TEST_SUPPORT_DIR) / "smtp_server.py";

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A closing line break adds no empty line: "a\nb\n" gives two lines, and a missing file none.
std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const char* tlsMode(SmtpTestServerOptions::Tls tls) {
  switch (tls) {
    case SmtpTestServerOptions::Tls::startTls:
      return "starttls";
    case SmtpTestServerOptions::Tls::implicit:
      return "implicit";
    case SmtpTestServerOptions::Tls::none:
      return "none";
  }
  return "none";
}

}  // namespace

// ca_ is built from dir_, so the class has to declare dir_ first. The certificate and the spool
// are made once and shared by all attempts below.
SmtpTestServer::SmtpTestServer(SmtpTestServerOptions options) : options_(std::move(options)), ca_(dir_.path() / "ca") {
  auto certificate = ca_.issue({"smtp.test"});
  std::filesystem::create_directories(dir_.path() / "spool");
  // Another test may take the free port before aiosmtpd binds it; try a few.
  for (int attempt = 1;; ++attempt) {
    port_ = freeLoopbackPort();
    ServerProcessOptions process;
    process.program = python;
    process.args = {script.string(),
                    "--port",
                    std::to_string(port_),
                    "--spool",
                    (dir_.path() / "spool").string(),
                    "--tls",
                    tlsMode(options_.tls),
                    "--cert",
                    certificate.certificatePath.string(),
                    "--key",
                    certificate.keyPath.string(),
                    "--user",
                    options_.user,
                    "--password",
                    options_.password,
                    "--token",
                    options_.accessToken,
                    "--size",
                    std::to_string(options_.sizeLimit)};
    // Lists are passed by repeating the flag, so users a and b become "--more-user a --more-user
    // b".
    for (const auto& user : options_.moreUsers) {
      process.args.push_back("--more-user");
      process.args.push_back(user);
    }
    for (const auto& address : options_.refusedRecipients) {
      process.args.push_back("--refuse-rcpt");
      process.args.push_back(address);
    }
    for (const auto& mechanism : options_.excludedAuthMechanisms) {
      process.args.push_back("--exclude-auth");
      process.args.push_back(mechanism);
    }
    // The marker paths are passed only when something is to be held; they are the ones isHolding()
    // and release() use.
    if (options_.hold != SmtpTestServerOptions::Hold::none) {
      process.args.push_back("--hold");
      process.args.push_back(options_.hold == SmtpTestServerOptions::Hold::mailFrom ? "mail" : "data-end");
      process.args.push_back("--held-marker");
      process.args.push_back((dir_.path() / "held").string());
      process.args.push_back("--released-marker");
      process.args.push_back((dir_.path() / "released").string());
    }
    if (options_.dropAfterTakingData) process.args.push_back("--drop-after-data");
    // Only the path is passed here; misbehave() writes the file later, while the server runs.
    process.args.push_back("--misbehaviour-file");
    process.args.push_back((dir_.path() / "misbehaviour").string());
    process.args.push_back("--mail-log");
    process.args.push_back((dir_.path() / "mail-from.log").string());
    process.args.push_back("--ready-fd");
    process.args.push_back(std::to_string(ServerProcess::kReadinessFd));
    process.announcesReadiness = true;
    process.logDirectory = dir_.path();
    process.name = "aiosmtpd";
    process_ = std::make_unique<ServerProcess>(std::move(process));
    try {
      process_->waitForReadiness(std::chrono::seconds(20));
      return;
    } catch (const std::exception&) {
      // Ends the failed child before the next attempt picks a new port. Any failed wait is
      // retried, not just a taken port, so three time-outs take about 60 seconds before the last
      // error is rethrown.
      process_.reset();
      if (attempt == 3) throw;
    }
  }
}

// process_ is set here, because the constructor returns only with a running server. Stopping it
// first keeps the directory in place while the child still uses it.
SmtpTestServer::~SmtpTestServer() { process_->stop(); }

bool SmtpTestServer::isHolding() const { return std::filesystem::exists(dir_.path() / "held"); }

// The existence of the file is the signal, so it stays empty. Removing the other marker makes
// isHolding() false until that file is created again; remove() does not mind if it is absent.
void SmtpTestServer::release() {
  std::ofstream(dir_.path() / "released").flush();
  std::filesystem::remove(dir_.path() / "held");
}

// Each call replaces the whole list, so an empty `ways` leaves an empty file.
void SmtpTestServer::misbehave(const std::vector<SmtpMisbehaviour>& ways) {
  std::string lines;
  for (const auto way : ways) {
    switch (way) {
      case SmtpMisbehaviour::unreadableDataEndAnswer:
        lines += "unreadable-data-end\n";
        break;
      case SmtpMisbehaviour::deferRecipientsOnceTaken:
        lines += "defer-rcpt-once-taken\n";
        break;
    }
  }
  // Written aside and renamed, so that the server never reads half of it.
  const auto aside = dir_.path() / "misbehaviour.part";
  std::ofstream(aside, std::ios::binary | std::ios::trunc) << lines;
  std::filesystem::rename(aside, dir_.path() / "misbehaviour");
}

std::vector<std::string> SmtpTestServer::mailFromCommands() const { return readLines(dir_.path() / "mail-from.log"); }

std::vector<ReceivedSmtpMessage> SmtpTestServer::received() const {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "spool")) {
    // Folders ending in ".part" are left out of the result.
    if (entry.is_directory() && entry.path().extension() != ".part") folders.push_back(entry.path());
  }
  // Directory iteration has no defined order, so the folder names decide the order of the
  // messages. They compare as text: "10" sorts before "9".
  std::sort(folders.begin(), folders.end());
  std::vector<ReceivedSmtpMessage> messages;
  for (const auto& folder : folders) {
    ReceivedSmtpMessage message;
    message.ehloName = readFile(folder / "ehlo");
    // The comparison is exact, so "1" followed by a line break would count as no TLS.
    message.overTls = readFile(folder / "tls") == "1";
    message.user = readFile(folder / "user");
    message.mailFrom = readFile(folder / "mail_from");
    message.mailOptions = readLines(folder / "mail_options");
    message.recipients = readLines(folder / "rcpt_tos");
    message.data = readFile(folder / "data");
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace tolvanic
