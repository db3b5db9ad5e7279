#pragma once

#include "common/uuid.h"
#include "domain/imported_proxy_node.h"
#include "proxy/http_client.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvanic {

// Reads the node list of a Clash configuration: the name and type of every entry of the top-level "proxies" list,
// in file order. Everything else in the file is ignored.
struct ClashProfileParser {
  // Empty when the root is not a string-keyed mapping, when "proxies" is missing or is not a list of string-keyed
  // mappings (one element of another kind empties the whole list). Entries without a text "name" and a text
  // "type" are skipped; a plain scalar that reads as a number, Boolean or null is not text. A YAML syntax error
  // is thrown as yaml-cpp's YAML::Exception; a "proxies" list of more than kMaxProxyNodesPerProfile entries as
  // ProxyNodeLimitError, found before the file's tree is built.
  std::vector<ImportedProxyNode> parse(const std::string& text) const;
};

// The most a Clash configuration may hold, whether downloaded or picked: 16 MiB.
inline constexpr std::size_t kMaxClashConfigurationBytes = 16 * 1024 * 1024;

class ClashFileImportError : public std::runtime_error {
 public:
  enum class Kind { unsupportedFileType, invalidTextEncoding, noProxyNodes, notARegularFile, fileTooLarge };
  explicit ClashFileImportError(Kind kind);
  Kind kind() const { return kind_; }
  friend bool operator==(const ClashFileImportError& a, const ClashFileImportError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

struct ImportedClashFile {
  std::string path;                      // absolute path of the stored copy
  std::vector<ImportedProxyNode> nodes;  // never empty
  friend bool operator==(const ImportedClashFile&, const ImportedClashFile&) = default;
};

class ClashFileImporting {
 public:
  virtual ~ClashFileImporting() = default;
  virtual ImportedClashFile importFile(const std::filesystem::path& pickedFile, const Uuid& profileID) const = 0;
  virtual std::vector<ImportedProxyNode> loadNodes(const std::filesystem::path& storedCopy) const = 0;
  virtual void removeImportedFile(const std::filesystem::path& storedCopy) const = 0;
};

// Keeps private copies of picked Clash files, one "<PROFILE UUID>.yaml" per profile, in a 0700 folder with 0600
// files. Only a regular file (a link to one included) of at most kMaxClashConfigurationBytes is read: a pipe, device
// or folder is refused without waiting on it. File errors are thrown as std::filesystem::filesystem_error or
// std::system_error; synchronous (blocking file reads: call it off the GUI thread).
class LiveClashFileImporter : public ClashFileImporting {
 public:
  // Without a folder: "$XDG_DATA_HOME/Tolvanic/proxy-profiles" ("~/.local/share" when the variable is unset).
  explicit LiveClashFileImporter(std::optional<std::filesystem::path> configuredDirectory = std::nullopt)
      : configuredDirectory_(std::move(configuredDirectory)) {}

  ImportedClashFile importFile(const std::filesystem::path& pickedFile, const Uuid& profileID) const override;
  std::vector<ImportedProxyNode> loadNodes(const std::filesystem::path& storedCopy) const override;
  // Deletes only a file directly inside the import folder (after resolving "." and ".."); a path elsewhere or a
  // missing file is no error.
  void removeImportedFile(const std::filesystem::path& storedCopy) const override;

  std::filesystem::path importDirectory() const;

 private:
  std::vector<ImportedProxyNode> parseNodes(std::string_view bytes) const;

  std::optional<std::filesystem::path> configuredDirectory_;
  ClashProfileParser parser_;
};

// A subscription server answered, but not with a 2xx status. Never turned into an empty node list: an error page
// must not wipe a profile's nodes.
class SubscriptionHttpStatusError : public std::runtime_error {
 public:
  explicit SubscriptionHttpStatusError(long status);
  long status() const { return status_; }

 private:
  long status_;
};

class HTTPDataFetching {
 public:
  virtual ~HTTPDataFetching() = default;
  // The body of a 2xx answer; SubscriptionHttpStatusError otherwise, HttpTransportError when there was none.
  virtual asio::awaitable<std::string> fetchData(std::string url) = 0;
};

// A plain GET over libcurl, following redirects, with a whole-exchange time-out and a size cap.
class URLSessionHTTPFetcher : public HTTPDataFetching {
 public:
  struct Settings {
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::size_t maxResponseBytes = kMaxClashConfigurationBytes;
    std::optional<std::string> caFile;  // trusted roots instead of the system's
  };

  explicit URLSessionHTTPFetcher(std::shared_ptr<HttpClient> session)
      : URLSessionHTTPFetcher(std::move(session), Settings{}) {}
  URLSessionHTTPFetcher(std::shared_ptr<HttpClient> session, Settings settings)
      : session_(std::move(session)), settings_(std::move(settings)) {}

  asio::awaitable<std::string> fetchData(std::string url) override;

 private:
  std::shared_ptr<HttpClient> session_;
  Settings settings_;
};

class SubscriptionDownloading {
 public:
  virtual ~SubscriptionDownloading() = default;
  // Possibly empty: the caller decides what a subscription without nodes means.
  virtual asio::awaitable<std::vector<ImportedProxyNode>> downloadNodes(std::string url) = 0;
};

// Fetches a subscription and reads its nodes; bytes that are not UTF-8 are replaced by U+FFFD. The body is read on
// `parsing` (a worker), never on the caller's executor: a large subscription takes a noticeable time to read, and
// the caller may be the GUI thread.
class LiveSubscriptionDownloader : public SubscriptionDownloading {
 public:
  LiveSubscriptionDownloader(std::shared_ptr<HTTPDataFetching> fetcher, asio::any_io_executor parsing)
      : fetcher_(std::move(fetcher)), parsing_(std::move(parsing)) {}
  asio::awaitable<std::vector<ImportedProxyNode>> downloadNodes(std::string url) override;

 private:
  std::shared_ptr<HTTPDataFetching> fetcher_;
  asio::any_io_executor parsing_;
  ClashProfileParser parser_;
};

}  // namespace tolvanic
