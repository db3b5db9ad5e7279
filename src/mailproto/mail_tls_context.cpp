#include "mailproto/mail_tls_context.h"

#include <openssl/ssl.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "mailproto/mail_transport.h"

namespace tolvanic {

namespace {

// Few configurations ever exist (production has one); the bound only keeps test processes, which make a CA per
// test, from holding a copy of the system store for each.
constexpr std::size_t kKeptContexts = 8;

[[noreturn]] void failCaFile(const std::filesystem::path& file, const std::string& why) {
  throw MailTransportError(MailTransportErrorKind::tlsHandshake, "cannot load CA file " + file.string() + ": " + why);
}

std::string caFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) failCaFile(file, "cannot be opened");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::shared_ptr<asio::ssl::context> build(const std::optional<std::filesystem::path>& extraCaFile,
                                          const std::string& caBytes) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  std::error_code ec;
  context->set_default_verify_paths(ec);  // a missing system store leaves only the extra CA
  if (extraCaFile) {
    // The bytes already read, so the key and the trusted certificates are the same file version.
    context->add_certificate_authority(asio::buffer(caBytes), ec);
    if (ec) failCaFile(*extraCaFile, ec.message());
  }
  context->set_verify_mode(asio::ssl::verify_peer);
  return context;
}

struct Cache {
  std::mutex mutex;
  std::deque<std::pair<std::string, std::shared_ptr<asio::ssl::context>>> entries;  // key: CA bytes, or ""
};

}  // namespace

std::shared_ptr<asio::ssl::context> sharedMailTlsContext(const std::optional<std::filesystem::path>& extraCaFile) {
  static Cache cache;
  std::string key = extraCaFile ? "+" + caFileBytes(*extraCaFile) : std::string();
  std::lock_guard lock(cache.mutex);
  for (const auto& [bytes, context] : cache.entries)
    if (bytes == key) return context;
  auto context = build(extraCaFile, extraCaFile ? key.substr(1) : std::string());
  cache.entries.emplace_back(std::move(key), context);
  if (cache.entries.size() > kKeptContexts) cache.entries.pop_front();
  return context;
}

}  // namespace tolvanic
