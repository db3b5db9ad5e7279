#include "ui/messages/reader_document_source.h"

#include "async/offload.h"
#include "async/serial_executor.h"
#include "ui/messages/reader_document.h"

namespace tolvanic {
namespace {

SerialExecutor::executor_type readerDocumentQueue() {
  static auto* queue = new SerialExecutor("reader-docs");  // lives for the process
  return queue->executor();
}

}  // namespace

ReaderDocument buildReaderDocument(const ReaderDocumentSource& source, const ReaderAppearance& appearance) {
  ReaderDocumentBounds bounds;
  const std::string text = source.body
                               ? MessageDetailDocument::singleMessageDocument(*source.body, source.language, &bounds)
                               : MessageDetailDocument::conversationDocument(source.conversation, source.openKey,
                                                                             source.language, source.locale, &bounds);
  return ReaderDocument{MessageDetailDocument::withAppearance(text, appearance.dark, appearance.paper),
                        bounds.shortened};
}

asio::awaitable<ReaderDocument> buildReaderDocumentQueued(std::shared_ptr<const ReaderDocumentSource> source,
                                                          ReaderAppearance appearance, CancellationToken token) {
  auto build = [source = std::move(source), appearance = std::move(appearance)] {
    return buildReaderDocument(*source, appearance);
  };
  co_return co_await offload(readerDocumentQueue(), std::move(build), std::move(token));
}

}  // namespace tolvanic
