#pragma once
// The proxy windows' access to subscriptions, Clash file copies and node passwords, over the proxy library's
// downloader and file importer and the store's credential store. File reads run on the blocking executor.

#include <memory>

#include <asio/any_io_executor.hpp>

#include "coordinator_faces/proxy_source_access.h"
#include "proxy/clash_file_import.h"
#include "store/credential_saving.h"

namespace tolvanic {

class LiveProxySources final : public ProxySourceAccess {
 public:
  LiveProxySources(std::shared_ptr<SubscriptionDownloading> downloader, std::shared_ptr<ClashFileImporting> importer,
                   std::shared_ptr<CredentialSaving> credentials, asio::any_io_executor blocking);

  bool formsSubscriptionAddress(std::string_view text) const override;
  asio::awaitable<std::vector<ImportedProxyNode>> downloadSubscriptionNodes(std::string url) override;
  asio::awaitable<ClashFileCopy> importClashFile(std::filesystem::path picked, Uuid profileID) override;
  asio::awaitable<std::vector<ImportedProxyNode>> loadClashFileNodes(std::string copy) override;
  asio::awaitable<void> removeClashFileCopy(std::string copy) override;
  asio::awaitable<void> saveNodePassword(std::string password, std::string reference) override;
  asio::awaitable<void> deleteNodePassword(std::string reference) override;

 private:
  std::shared_ptr<SubscriptionDownloading> downloader_;
  std::shared_ptr<ClashFileImporting> importer_;
  std::shared_ptr<CredentialSaving> credentials_;
  asio::any_io_executor blocking_;
};

}  // namespace tolvanic
