#include "ui/messages/reader_document_source.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "async/detail/waiters.h"
#include "ui/messages/reader_document.h"

namespace tolvanic {
namespace {

// Builds run newest first: the message the user opened last is the one wanted, and what was asked before it is
// either skipped (its token is cancelled by then) or built after it. Enough threads that a wanted build starts at
// once while unwanted ones finish their present step: a thread is added whenever none is free and fewer than
// kWantedThreads hold wanted work, up to kMostThreads, so builds nobody wants any more never hold one that is.
class BuildQueue {
 public:
  static constexpr std::size_t kWantedThreads = 3;
  static constexpr std::size_t kMostThreads = 8;

  static BuildQueue& instance() {
    static auto* queue = new BuildQueue;  // lives for the process, like its threads
    return *queue;
  }

  std::size_t threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

  void post(std::function<void()> work, CancellationToken token) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(Job{std::move(work), std::move(token)});
    std::size_t wanted = 0;
    for (const CancellationToken& running : running_) wanted += running.isCancelled() ? 0 : 1;
    if (idle_ == 0 && wanted < kWantedThreads && threads_ < kMostThreads) {
      ++threads_;
      // One of the reader's build threads; see above for why there are several.
      std::thread([this] { serve(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  struct Job {
    std::function<void()> work;
    CancellationToken token;
  };

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !waiting_.empty(); });
      --idle_;
      Job job = std::move(waiting_.back());
      waiting_.pop_back();
      const auto slot = running_.insert(running_.end(), job.token);
      lock.unlock();
      const bool yielded = runYieldingOnCancel(job);
      job = Job{};
      lock.lock();
      running_.erase(slot);
      if (yielded) {  // it keeps its low priority: another thread takes its place when one is needed
        --threads_;
        return;
      }
    }
  }

  // Runs the job; once it is cancelled, the thread gives the machine to the builds still wanted (a busy machine
  // would otherwise share it out evenly, and the wanted one would wait on what nobody wants). True if it did.
  static bool runYieldingOnCancel(Job& job) {
    const pid_t self = gettid();
    std::atomic<bool> yielded = false;
    CancellationRegistration lowered = job.token.onCancel([self, &yielded] {
      setpriority(PRIO_PROCESS, id_t(self), 19);
      yielded = true;
    });
    job.work();
    lowered.reset();  // waits for a callback under way
    return yielded;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> waiting_;              // the newest last
  std::list<CancellationToken> running_;  // the tokens of the work under way
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

}  // namespace

void postReaderBuild(std::function<void()> work, CancellationToken token) {
  BuildQueue::instance().post(std::move(work), std::move(token));
}

std::size_t readerBuildThreads() { return BuildQueue::instance().threads(); }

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
  token.throwIfCancelled();
  using Completion = detail::PendingCompletion<std::exception_ptr, std::optional<ReaderDocument>>;
  auto initiation = [](auto handler, std::shared_ptr<const ReaderDocumentSource> source, ReaderAppearance appearance,
                       CancellationToken token) {
    auto completion = std::make_shared<Completion>(std::move(handler));
    auto build = [completion, source = std::move(source), appearance = std::move(appearance), token] {
      std::exception_ptr error;
      std::optional<ReaderDocument> document;
      try {
        token.throwIfCancelled();  // skipped: a newer one was asked for while it waited
        document = buildReaderDocument(*source, appearance, token);
      } catch (...) {
        error = std::current_exception();
      }
      completion->complete(error, std::move(document));
    };
    postReaderBuild(std::move(build), std::move(token));
  };
  auto document = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                void(std::exception_ptr, std::optional<ReaderDocument>)>(
      initiation, asio::use_awaitable, std::move(source), std::move(appearance), std::move(token));
  co_return std::move(*document);
}

}  // namespace tolvanic
