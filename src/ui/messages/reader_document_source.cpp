#include "ui/messages/reader_document_source.h"

#include <asio/thread_pool.hpp>

#include "async/offload.h"
#include "ui/messages/reader_document.h"

namespace tolvanic {
namespace {

// Enough threads that a new build starts at once while one or two unwanted ones finish their present step.
constexpr std::size_t kBuildThreads = 3;

}  // namespace

asio::any_io_executor readerDocumentExecutor() {
  static auto* threads = new asio::thread_pool(kBuildThreads);  // lives for the process
  return threads->get_executor();
}

ReaderDocument buildReaderDocument(const ReaderDocumentSource& source, const ReaderAppearance& appearance,
                                   const CancellationToken& token) {
  ReaderDocumentBounds bounds;
  bounds.cancellation = token;
  const std::string text = source.body
                               ? MessageDetailDocument::singleMessageDocument(*source.body, source.language, &bounds)
                               : MessageDetailDocument::conversationDocument(source.conversation, source.openKey,
                                                                             source.language, source.locale, &bounds);
  return ReaderDocument{MessageDetailDocument::withAppearance(text, appearance.dark, appearance.paper),
                        bounds.shortened};
}

asio::awaitable<ReaderDocument> buildReaderDocumentQueued(std::shared_ptr<const ReaderDocumentSource> source,
                                                          ReaderAppearance appearance, CancellationToken token) {
  auto build = [source = std::move(source), appearance = std::move(appearance), token] {
    return buildReaderDocument(*source, appearance, token);
  };
  co_return co_await offload(readerDocumentExecutor(), std::move(build), std::move(token));
}

}  // namespace tolvanic
