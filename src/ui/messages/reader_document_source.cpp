#include "ui/messages/reader_document_source.h"

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <utility>

#include "async/alarm.h"
#include "async/detail/waiters.h"
#include "async/newest_first_pool.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_markup_process.h"

namespace tolvanic {
namespace {

// Builds run newest first: the message the user opened last is the one wanted, and what was asked before it is
// either skipped (its token is cancelled by then) or built after it. Three threads for wanted builds, so that one
// starts at once while others finish; more only beside builds nobody wants any more.
NewestFirstPool& buildThreads() {
  static auto* pool = new NewestFirstPool(3, 8);  // lives for the process, like its threads
  return *pool;
}

}  // namespace

void postReaderBuild(std::function<void()> work, CancellationToken token) {
  buildThreads().post(std::move(work), std::move(token));
}

std::size_t readerBuildThreads() { return buildThreads().threads(); }

namespace {

ReaderDocument buildWithin(const ReaderDocumentSource& source, const ReaderAppearance& appearance,
                           ReaderDocumentBounds bounds, std::shared_ptr<ReaderMarkupStandby> standby = nullptr) {
  // Every message of the document goes to one run of the helper.
  std::optional<ReaderMarkupRun> run;
  if (!bounds.markup) {
    run.emplace(std::move(standby));
    bounds.markup = [&run](const MessageMarkupRequest& request, const CancellationToken& token,
                           const CancellationToken& overdue) { return run->build(request, token, overdue); };
  }
  const std::string text = source.body
                               ? MessageDetailDocument::singleMessageDocument(*source.body, source.language, &bounds)
                               : MessageDetailDocument::conversationDocument(source.conversation, source.openKey,
                                                                             source.language, source.locale, &bounds);
  return ReaderDocument{MessageDetailDocument::withAppearance(text, appearance.dark, appearance.paper),
                        bounds.shortened, bounds.unbuilt};
}

}  // namespace

ReaderDocument buildReaderDocument(const ReaderDocumentSource& source, const ReaderAppearance& appearance,
                                   const CancellationToken& token, const CancellationToken& overdue,
                                   std::shared_ptr<ReaderMarkupStandby> standby) {
  ReaderDocumentBounds bounds;
  bounds.cancellation = token;
  bounds.overdue = overdue;
  return buildWithin(source, appearance, std::move(bounds), std::move(standby));
}

ReaderDocument buildReaderTextDocument(const ReaderDocumentSource& source, const ReaderAppearance& appearance,
                                       const CancellationToken& token) {
  ReaderDocumentBounds bounds;
  bounds.cancellation = token;
  // Not a failure, so nothing is logged: the helper is still at work on the same messages.
  bounds.markup = [](const MessageMarkupRequest&, const CancellationToken&, const CancellationToken&) {
    return MarkupOutcome{std::nullopt, MarkupFailure::pastBudget};
  };
  return buildWithin(source, appearance, std::move(bounds));
}

asio::awaitable<ReaderDocument> buildReaderDocumentQueued(std::shared_ptr<const ReaderDocumentSource> source,
                                                          ReaderAppearance appearance, CancellationToken token,
                                                          bool asText, std::shared_ptr<ReaderMarkupStandby> standby) {
  token.throwIfCancelled();
  const asio::any_io_executor clockExecutor = co_await asio::this_coro::executor;
  using Completion = detail::PendingCompletion<std::exception_ptr, std::optional<ReaderDocument>>;
  auto initiation = [](auto handler, std::shared_ptr<const ReaderDocumentSource> source, ReaderAppearance appearance,
                       CancellationToken token, asio::any_io_executor clockExecutor, bool asText,
                       std::shared_ptr<ReaderMarkupStandby> standby) {
    auto completion = std::make_shared<Completion>(std::move(handler));
    auto build = [completion, source = std::move(source), appearance = std::move(appearance), token,
                  clockExecutor = std::move(clockExecutor), asText, standby = std::move(standby)] {
      std::exception_ptr error;
      std::optional<ReaderDocument> document;
      try {
        token.throwIfCancelled();  // skipped: a newer one was asked for while it waited
        if (asText) {
          document = buildReaderTextDocument(*source, appearance, token);
        } else {
          // The wall time counts from the build's start, not from its wait in the queue.
          const ReaderMarkupHelper helper = readerMarkupHelper();
          const Alarm overdue(clockExecutor, *helper.clock, helper.wallTime);
          document = buildReaderDocument(*source, appearance, token, overdue.rung(), standby);
        }
      } catch (...) {
        error = std::current_exception();
      }
      completion->complete(error, std::move(document));
    };
    postReaderBuild(std::move(build), std::move(token));
  };
  auto document = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                void(std::exception_ptr, std::optional<ReaderDocument>)>(
      initiation, asio::use_awaitable, std::move(source), std::move(appearance), std::move(token), clockExecutor,
      asText, std::move(standby));
  co_return std::move(*document);
}

}  // namespace tolvanic
