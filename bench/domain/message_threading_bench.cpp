// Threading over every summary of an account, as opening a conversation does: 10k to 200k
// summaries in threads of one to eight replies, with a duplicate copy in an all-mail folder
// for every fifth message.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "domain/message_threading.h"

namespace tolvanic {
namespace {

// Builds synthetic reply chains and times two operations on them: grouping all summaries into
// conversations, and finding the messages of one conversation. The data is made before the timed
// loops, from a fixed seed, so each run of a build sees the same threads. The count includes the
// all-mail copies, and the last thread is always finished, so the result can exceed it by a few.
std::vector<MessageSummary> accountSummaries(int count) {
  const Uuid account = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  std::mt19937 random(7);
  std::vector<MessageSummary> out;
  out.reserve(static_cast<std::size_t>(count) * 6 / 5);
  int thread = 0;
  while (static_cast<int>(out.size()) < count) {
    const int replies = std::uniform_int_distribution<int>(0, 7)(random);
    const std::string root = "<thread-" + std::to_string(thread) + "@example.test>";
    std::vector<std::string> references;
    for (int r = 0; r <= replies; ++r) {
      MessageSummary s;
      // Derived from the list size, so a copy uses up a number: message 5 fills slots 5 and 6, and
      // the next message gets 7.
      const auto uid = static_cast<std::uint32_t>(out.size() + 1);
      s.key = MessageKey(MailboxKey(account, MailboxNamespaceKind::personal, "INBOX"), 1, uid);
      // Reply 3 of thread 2 arrives at 1200 + 180 = 1380 s. The longest thread spans 420 s, so
      // threads never overlap.
      s.receivedAt = Timestamp::fromReferenceSeconds(thread * 600.0 + r * 60.0);
      s.messageID = r == 0 ? root : "<reply-" + std::to_string(uid) + "@example.test>";
      if (r > 0) s.inReplyTo = references.back();
      // Assigned before the message's own ID is appended, so it lists ancestors only, root first.
      s.references = references;
      references.push_back(*s.messageID);
      out.push_back(s);
      if (uid % 5 == 0) {
        s.key = MessageKey(MailboxKey(account, MailboxNamespaceKind::personal, "[Gmail]/All Mail"), 1, uid);
        out.push_back(s);
      }
    }
    ++thread;
  }
  return out;
}

void BM_Conversations(benchmark::State& state) {
  const auto summaries = accountSummaries(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(MessageThreading::conversations(summaries));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(summaries.size()));
}
BENCHMARK(BM_Conversations)->Arg(10'000)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_ConversationMessages(benchmark::State& state) {
  const auto summaries = accountSummaries(static_cast<int>(state.range(0)));
  // Picks a message from the middle of the list, so neither end is favoured.
  const MessageSummary& selected = summaries[summaries.size() / 2];
  for (auto _ : state) benchmark::DoNotOptimize(MessageThreading::conversationMessages(selected, summaries));
}
BENCHMARK(BM_ConversationMessages)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
