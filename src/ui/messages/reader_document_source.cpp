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

ReaderDocument buildReaderDocument(const ReaderDocumentSource& source, bool dark) {
  ReaderDocumentBounds bounds;
  const std::string text = source.body
                               ? MessageDetailDocument::singleMessageDocument(*source.body, source.language, &bounds)
                               : MessageDetailDocument::conversationDocument(source.conversation, source.openKey,
                                                                             source.language, source.locale, &bounds);
  return ReaderDocument{MessageDetailDocument::withAppearance(text, dark), bounds.shortened};
}

asio::awaitable<ReaderDocument> buildReaderDocumentQueued(std::shared_ptr<const ReaderDocumentSource> source, bool dark,
                                                          CancellationToken token) {
  auto build = [source = std::move(source), dark] { return buildReaderDocument(*source, dark); };
  co_return co_await offload(readerDocumentQueue(), std::move(build), std::move(token));
}

}  // namespace tolvanic
