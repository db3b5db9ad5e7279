/*
 * Gives the proxy windows their node sources by handing each request to one of three
 * collaborators. Subscription downloads and password changes are awaited directly, while Clash
 * file work is packed into a closure and offloaded to the blocking executor, so that file access
 * does not hold up the calling coroutine's executor.
 */
#include "coordinator/live_proxy_sources.h"

#include <utility>

#include "async/offload.h"
#include "proxy/subscription_url.h"

namespace tolvanic {

LiveProxySources::LiveProxySources(std::shared_ptr<SubscriptionDownloading> downloader,
                                   std::shared_ptr<ClashFileImporting> importer,
                                   std::shared_ptr<CredentialSaving> credentials, asio::any_io_executor blocking)
    : downloader_(std::move(downloader)),
      importer_(std::move(importer)),
      credentials_(std::move(credentials)),
      blocking_(std::move(blocking)) {}

bool LiveProxySources::formsSubscriptionAddress(std::string_view text) const { return formsSubscriptionURL(text); }

asio::awaitable<std::vector<ImportedProxyNode>> LiveProxySources::downloadSubscriptionNodes(std::string url) {
  co_return co_await downloader_->downloadNodes(std::move(url));
}

asio::awaitable<ClashFileCopy> LiveProxySources::importClashFile(std::filesystem::path picked, Uuid profileID) {
  // The closure holds its own reference to the importer and its own copy of the arguments, so it
  // needs nothing from this object while it runs on the other executor.
  auto read = [importer = importer_, picked = std::move(picked), profileID] {
    auto imported = importer->importFile(picked, profileID);
    return ClashFileCopy{std::move(imported.path), std::move(imported.nodes)};
  };
  co_return co_await offload(blocking_, std::move(read));
}

asio::awaitable<std::vector<ImportedProxyNode>> LiveProxySources::loadClashFileNodes(std::string copy) {
  // A failure in loadNodes is not caught here, in contrast to the removal below.
  auto read = [importer = importer_, copy = std::move(copy)] { return importer->loadNodes(copy); };
  co_return co_await offload(blocking_, std::move(read));
}

asio::awaitable<void> LiveProxySources::removeClashFileCopy(std::string copy) {
  auto remove = [importer = importer_, copy = std::move(copy)] {
    // The try sits inside the closure, so an importer error ends there and a failed removal looks
    // like a successful one to the caller.
    try {
      importer->removeImportedFile(copy);
    } catch (...) {
      // A leftover copy is harmless.
    }
  };
  co_await offload(blocking_, std::move(remove));
}

asio::awaitable<void> LiveProxySources::saveNodePassword(std::string password, std::string reference) {
  co_await credentials_->saveSecret(std::move(password), std::move(reference));
}

asio::awaitable<void> LiveProxySources::deleteNodePassword(std::string reference) {
  co_await credentials_->deleteSecret(std::move(reference));
}

}  // namespace tolvanic
