#pragma once
// What the proxy windows reach besides the coordinator's profile store: whether a typed subscription address can be
// requested, subscription downloads, the private copies of picked Clash files, and node passwords in the
// credential store. Blocking work (reading a file) runs off the caller's thread; errors reach the caller unchanged,
// their descriptions written for the user.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "domain/imported_proxy_node.h"

namespace tolvanic {

// A picked Clash file as kept for its profile: the private copy's absolute path and its nodes (never empty).
struct ClashFileCopy {
  std::string path;
  std::vector<ImportedProxyNode> nodes;
  friend bool operator==(const ClashFileCopy&, const ClashFileCopy&) = default;
};

class ProxySourceAccess {
 public:
  virtual ~ProxySourceAccess() = default;
  /// An absolute URL with a scheme and without control bytes. Pure; any thread.
  virtual bool formsSubscriptionAddress(std::string_view text) const = 0;
  /// The subscription's nodes, possibly none.
  virtual asio::awaitable<std::vector<ImportedProxyNode>> downloadSubscriptionNodes(std::string url) = 0;
  /// Reads a picked file (a regular file within the size cap) and keeps a private copy for the profile.
  virtual asio::awaitable<ClashFileCopy> importClashFile(std::filesystem::path picked, Uuid profileID) = 0;
  /// Reads a kept copy's nodes again.
  virtual asio::awaitable<std::vector<ImportedProxyNode>> loadClashFileNodes(std::string copy) = 0;
  /// Removes a kept copy; a path outside the copies' folder is left alone. Never fails.
  virtual asio::awaitable<void> removeClashFileCopy(std::string copy) = 0;
  virtual asio::awaitable<void> saveNodePassword(std::string password, std::string reference) = 0;
  virtual asio::awaitable<void> deleteNodePassword(std::string reference) = 0;
};

}  // namespace tolvanic
