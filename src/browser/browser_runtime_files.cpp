#include "browser/browser_runtime_files.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "browser/browser_bundled_runtime.h"

namespace tolvanic {
namespace fs = std::filesystem;
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct FileCloser {
  void operator()(const int* fd) const {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  }
};

}  // namespace

std::vector<std::string_view> pathComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path == ".") return false;
  for (auto part : pathComponents(path))
    if (part == "..") return false;
  return true;
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

bool isExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::optional<std::string> readFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool isValidBrowserAppBundle(const fs::path& path) {
  std::error_code error;
  if (fs::symlink_status(path, error).type() != fs::file_type::directory) return false;
  for (auto file : BrowserBundledRuntime::requiredAppFiles)
    if (!isRegularFile(path / file)) return false;
  return true;
}

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
};

Sha256::Sha256() : context_(new Context) {
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_->md);
    delete context_;
    throw std::runtime_error("SHA-256 is unavailable");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_->md);
  delete context_;
}

void Sha256::update(const void* bytes, std::size_t size) { EVP_DigestUpdate(context_->md, bytes, size); }

void Sha256::updateWithFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  std::unique_ptr<int, FileCloser> closer(new int(fd));
  std::vector<unsigned char> chunk(1 << 20);
  for (;;) {
    ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read " + path.string());
    }
    if (count == 0) break;
    update(chunk.data(), static_cast<std::size_t>(count));
  }
}

std::string Sha256::hexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string fileSHA256Hex(const fs::path& path) {
  Sha256 digest;
  digest.updateWithFile(path);
  return digest.hexDigest();
}

std::optional<std::pair<std::int64_t, std::int64_t>> parsePythonVersion(std::string_view text) {
  // Equivalent to the first match of (?<!\d)(\d+)\.(\d+)(?!\d): greedy digit runs can only match whole.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isDigit(text[i]) || (i > 0 && isDigit(text[i - 1]))) continue;
    std::size_t majorEnd = i;
    while (majorEnd < text.size() && isDigit(text[majorEnd])) ++majorEnd;
    if (majorEnd + 1 >= text.size() || text[majorEnd] != '.' || !isDigit(text[majorEnd + 1])) {
      i = majorEnd - 1;
      continue;
    }
    std::size_t minorEnd = majorEnd + 1;
    while (minorEnd < text.size() && isDigit(text[minorEnd])) ++minorEnd;
    std::int64_t major = 0, minor = 0;
    auto first = std::from_chars(text.data() + i, text.data() + majorEnd, major);
    auto second = std::from_chars(text.data() + majorEnd + 1, text.data() + minorEnd, minor);
    if (first.ec != std::errc() || second.ec != std::errc()) return std::nullopt;
    return std::pair{major, minor};
  }
  return std::nullopt;
}

}  // namespace tolvanic
