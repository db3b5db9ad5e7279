/*
 * Turns Clash YAML into lists of node names and types, from a picked file, a stored copy or a
 * downloaded subscription. All three end in ClashProfileParser::parse, which walks the YAML events
 * to count entries before it builds the tree. An import parses the file before it writes the
 * private copy, so a file without usable nodes is never stored. The file routes refuse invalid
 * UTF-8 and an empty result, while a download replaces bad bytes and may return an empty list.
 */
#include "proxy/clash_file_import.h"

#include "async/offload.h"
#include "common/ascii.h"
#include "common/text.h"
#include "proxy/private_files.h"
#include "proxy/yaml_scalars.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <system_error>

namespace tolvanic {

namespace fs = std::filesystem;

namespace {

// yaml-cpp tags a quoted scalar "!" and a plain one "?": name: "123" is text at once, while name:
// 123 must pass plainYamlScalarIsText.
bool isText(const YAML::Node& node) {
  if (!node.IsScalar()) return false;
  const std::string& tag = node.Tag();
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return true;  // quoted, or tagged as text
  if (tag == "?") return plainYamlScalarIsText(node.Scalar());
  return false;  // any other explicit tag
}

bool isTextKeyedMapping(const YAML::Node& node) {
  if (!node.IsMap()) return false;
  for (const auto& entry : node)
    if (!isText(entry.first)) return false;
  return true;
}

// The keys must be scalars, which isTextKeyedMapping has to establish first. The first matching
// key decides: a later duplicate is not looked at, even when the first value is not text.
std::optional<std::string> textValue(const YAML::Node& mapping, const std::string& key) {
  for (const auto& entry : mapping)
    if (entry.first.Scalar() == key)
      return isText(entry.second) ? std::optional(yamlCppScalarText(entry.second.Scalar())) : std::nullopt;
  return std::nullopt;
}

fs::filesystem_error fileError(const char* what, const fs::path& path, int code) {
  return fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

// A regular file (after links) of at most kMaxClashConfigurationBytes. Opened without blocking, so that a pipe
// without a writer is refused rather than waited on.
std::string readConfigurationFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw fileError("cannot read file", path, errno);
  // Closes the descriptor on every way out, throws included. The exception is built before the
  // stack unwinds, so it holds errno from before close() could change it.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{fd};
  struct stat info {};
  // Asked of the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) throw fileError("cannot read file", path, errno);
  if (!S_ISREG(info.st_mode)) throw ClashFileImportError(ClashFileImportError::Kind::notARegularFile);
  // Exactly 16777216 bytes still pass; one more is refused here, before anything is read.
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxClashConfigurationBytes)
    throw ClashFileImportError(ClashFileImportError::Kind::fileTooLarge);
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fileError("cannot read file", path, errno);
    if (got == 0) break;
    // A file that grows while it is read is held to the same cap.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxClashConfigurationBytes)
      throw ClashFileImportError(ClashFileImportError::Kind::fileTooLarge);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Walks the first document's events and throws ProxyNodeLimitError as soon as a top-level "proxies" list holds
// more entries than a profile may: the whole tree of an oversized list is never built.
class ProxyEntryCounter final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { child(std::nullopt); }
  // An alias counts as one child and is not followed, so parse() has to check the size again on
  // the built tree.
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { child(std::nullopt); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string& value) override {
    child(value);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    // The parent's frame must record the list before the list's own frame is pushed; the other way
    // round, the list would count itself as its first entry.
    const bool isProxies = child(std::nullopt);
    frames_.push_back(Frame{false, isProxies});
  }
  void OnSequenceEnd() override { frames_.pop_back(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    child(std::nullopt);
    frames_.push_back(Frame{true, false});
  }
  void OnMapEnd() override { frames_.pop_back(); }

 private:
  // One open container. In a mapping, children counts keys and values alike, so every node event
  // must reach child() or the two would change places.
  struct Frame {
    bool isMapping;
    bool countsProxies;
    std::size_t children = 0;
    bool lastKeyIsProxies = false;
  };

  // Records one node inside the current container; true when it is the value under the root's "proxies" key.
  bool child(const std::optional<std::string>& scalar) {
    if (frames_.empty()) return false;
    auto& frame = frames_.back();
    const std::size_t index = frame.children++;
    // children already includes this node: with a limit of N, entry N passes and entry N + 1
    // throws.
    if (frame.countsProxies && frame.children > kMaxProxyNodesPerProfile) throw ProxyNodeLimitError();
    // A single open frame is the root, so a "proxies" key nested deeper is not counted.
    if (!frame.isMapping || frames_.size() != 1) return false;
    // Even positions are keys, odd ones values: in {port: 1, proxies: [...]} "proxies" is child 2
    // and its list child 3, for which the result is true. A key that is no scalar arrives as
    // nullopt and never equals "proxies".
    if (index % 2 == 0) {
      frame.lastKeyIsProxies = scalar == "proxies";
      return false;
    }
    return frame.lastKeyIsProxies;
  }

  std::vector<Frame> frames_;
};

void refuseOversizedProxyList(const std::string& text) {
  std::istringstream stream(text);
  YAML::Parser parser(stream);
  ProxyEntryCounter counter;
  // Handles one document, the same one YAML::Load builds; later documents in the text are not
  // counted.
  parser.HandleNextDocument(counter);
}

}  // namespace

std::vector<ImportedProxyNode> ClashProfileParser::parse(const std::string& text) const {
  refuseOversizedProxyList(text);
  YAML::Node root = YAML::Load(text);
  std::vector<ImportedProxyNode> nodes;
  if (!isTextKeyedMapping(root)) return nodes;
  YAML::Node proxies;
  // With a repeated "proxies" key the last one wins, unlike in textValue. Without the key the node
  // stays empty and fails the sequence test below.
  for (const auto& entry : root)
    if (entry.first.Scalar() == "proxies") proxies = entry.second;
  if (!proxies.IsSequence()) return nodes;
  // An alias can stand for a list the event walk did not count.
  if (proxies.size() > kMaxProxyNodesPerProfile) throw ProxyNodeLimitError();
  // A pass of its own before any node is added: a bad last element must give an empty list, not a
  // partial one, and textValue relies on the keys being checked.
  for (const auto& element : proxies)
    if (!isTextKeyedMapping(element)) return nodes;
  for (const auto& element : proxies) {
    auto name = textValue(element, "name");
    auto type = textValue(element, "type");
    if (name && type) nodes.push_back(ImportedProxyNode{*name, *type});
  }
  return nodes;
}

namespace {
const char* importErrorText(ClashFileImportError::Kind kind) {
  // Has no default, so that a compiler warning for unhandled enumerators can point out a new Kind
  // without a text.
  switch (kind) {
    case ClashFileImportError::Kind::unsupportedFileType:
      return "Choose a YAML configuration file with a .yml or .yaml extension.";
    case ClashFileImportError::Kind::invalidTextEncoding:
      return "The configuration file is not valid UTF-8 text.";
    case ClashFileImportError::Kind::noProxyNodes:
      return "No proxy nodes were found in the configuration file.";
    case ClashFileImportError::Kind::notARegularFile:
      return "The chosen item is not a regular file.";
    case ClashFileImportError::Kind::fileTooLarge:
      // The figure is written out, so a change of kMaxClashConfigurationBytes needs a change here
      // too.
      return "The configuration file is larger than 16 MB.";
  }
  return "";
}
}  // namespace

ClashFileImportError::ClashFileImportError(Kind kind) : std::runtime_error(importErrorText(kind)), kind_(kind) {}

fs::path LiveClashFileImporter::importDirectory() const {
  if (configuredDirectory_) return *configuredDirectory_;
  fs::path base;
  // A relative or empty value counts as unset, here and for HOME; otherwise the folder would
  // depend on the working directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = fs::path(home) / ".local" / "share";
  } else {
    throw fs::filesystem_error("no data folder: HOME is not set",
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return base / "Tolvanic" / "proxy-profiles";
}

std::vector<ImportedProxyNode> LiveClashFileImporter::parseNodes(std::string_view bytes) const {
  if (!isValidUtf8(bytes)) throw ClashFileImportError(ClashFileImportError::Kind::invalidTextEncoding);
  auto nodes = parser_.parse(std::string(bytes));
  if (nodes.empty()) throw ClashFileImportError(ClashFileImportError::Kind::noProxyNodes);
  return nodes;
}

ImportedClashFile LiveClashFileImporter::importFile(const fs::path& pickedFile, const Uuid& profileID) const {
  // Only the last extension counts, in any case: "a.YML" passes, "a.yaml.txt" does not.
  auto extension = asciiLowered(pickedFile.extension().string());
  if (extension != ".yml" && extension != ".yaml")
    throw ClashFileImportError(ClashFileImportError::Kind::unsupportedFileType);
  std::string bytes = readConfigurationFile(pickedFile);
  auto nodes = parseNodes(bytes);

  auto directory = importDirectory();
  ensurePrivateDirectory(directory);
  // Named after the profile, not the picked file, so importing again for the same profile targets
  // the same path.
  auto destination = directory / (profileID.text() + ".yaml");
  try {
    writePrivateFileAtomically(destination, bytes);  // 0600 before it gets its name
  } catch (...) {
    // The overload with an error code does not throw, so the caller gets the write's own
    // exception.
    std::error_code ignored;
    fs::remove(destination, ignored);
    throw;
  }
  return ImportedClashFile{destination.string(), std::move(nodes)};
}

std::vector<ImportedProxyNode> LiveClashFileImporter::loadNodes(const fs::path& storedCopy) const {
  return parseNodes(readConfigurationFile(storedCopy));
}

void LiveClashFileImporter::removeImportedFile(const fs::path& storedCopy) const {
  // Compares spelling only, without resolving links: with the folder /d/p, "/d/p/../x.yaml"
  // becomes /d/x.yaml, whose parent is /d, and is left alone.
  auto directory = fs::absolute(importDirectory()).lexically_normal();
  auto path = fs::absolute(storedCopy).lexically_normal();
  if (directory.has_filename() == false) directory = directory.parent_path();  // "dir/" → "dir"
  // The second test matters for "/d/p/": its parent_path is /d/p as well, so without it the import
  // folder itself would go on to the removal.
  if (path.parent_path() != directory || !path.has_filename()) return;
  std::error_code error;
  // Does not follow links, so a link whose target is gone still exists here and is removed.
  auto status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return;
  fs::remove(path);  // a symbolic link is removed itself, never its target
}

SubscriptionHttpStatusError::SubscriptionHttpStatusError(long status)
    : std::runtime_error("The subscription server answered with HTTP status " + std::to_string(status) + "."),
      status_(status) {}

asio::awaitable<std::string> URLSessionHTTPFetcher::fetchData(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = settings_.timeout;
  request.maxResponseBytes = settings_.maxResponseBytes;
  request.caFile = settings_.caFile;
  request.followRedirects = true;
  auto response = co_await session_->send(std::move(request));
  // 200 to 299 pass; a 304, for example, throws even though it is no server error.
  if (response.status < 200 || response.status > 299) throw SubscriptionHttpStatusError(response.status);
  co_return std::move(response.body);
}

asio::awaitable<std::vector<ImportedProxyNode>> LiveSubscriptionDownloader::downloadNodes(std::string url) {
  auto body = co_await fetcher_->fetchData(std::move(url));
  // The job owns its parser and body, so the worker uses nothing of this object. Replacing bad
  // bytes is part of the job too, as it also walks the whole body.
  auto read = [parser = parser_, body = std::move(body)] { return parser.parse(replacingInvalidUtf8(body)); };
  co_return co_await offload(parsing_, std::move(read));
}

}  // namespace tolvanic
