// A message's markup built in this process against the same build in the reader's helper process, side by side: the
// helper's cost is its start (posix_spawn, exec, the dynamic loader, its limits set), the request written to a socket
// and the answer read from a pipe. Each row pair builds one message; the `apart` rows' time is wall time, the child's own CPU time
// included, reported beside it as child_cpu_ms. Messages: a reply of a few lines (about 1 KB), a mail of the median
// real size (about 10 KB: quoted reply, signature, a small table) and a newsletter of 100 KB and of 2 MB.
//
// The Conversation rows build a conversation's document of 30 and of 100 ordinary cards (replies and median mails,
// turn about) in this process and through the helper, turn about in each iteration; the iteration time is the
// helper's. All the cards go to one run of the helper: `Ahead` takes a helper started ahead (as the reader keeps one),
// waited for before the iteration as a user's next selection would find it; `Started` starts its own. Goal: the
// helper's build within 1.5x of the build in this process. OneMessageAhead is one median mail the same way; its
// run_end_ms is the part of the helper's time spent ending the run (its helper killed, and reaped elsewhere).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/messages/reader_document.h"
#include "ui/messages/reader_html.h"
#include "ui/messages/reader_markup.h"
#include "ui/messages/reader_markup_process.h"

namespace tolvanic {
namespace {

std::string reply() {
  return "<div dir=\"ltr\">Hi Anna,<div><br></div><div>Thursday works for me. I will bring the printed plans and the "
         "list of questions from the last meeting.</div><div><br></div><div>Best,</div><div>Jonas</div></div><br>"
         "<div class=\"gmail_quote\"><div dir=\"ltr\" class=\"gmail_attr\">On Tue, Anna wrote:<br></div>"
         "<blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px solid "
         "rgb(204,204,204);padding-left:1ex\"><div dir=\"ltr\">Could we meet on Thursday at ten?</div></blockquote>"
         "</div>";
}

std::string medianMail() {
  std::string html =
      "<html><head><style>td{padding:4px 8px;border-bottom:1px solid #ddd}.sig{color:#666;font-size:12px}</style>"
      "</head><body><p>Hello team,</p><p>here are the figures for the quarter, as promised. The short version: "
      "orders are up, returns are down, and the warehouse move is on schedule.</p><table>";
  for (int row = 0; row < 40; ++row) {
    html += "<tr><td>Region " + std::to_string(row) + "</td><td align=\"right\">" + std::to_string(1000 + row * 37) +
            "</td><td align=\"right\"><span style=\"color:#080\">+" + std::to_string(row % 9) + ".2%</span></td></tr>";
  }
  html +=
      "</table><p>Questions welcome, <b>before Friday</b> if possible.</p><div class=\"sig\">--<br>Marco Costa"
      "<br>Operations</div><blockquote type=\"cite\">";
  while (html.size() < 10'000) {
    html +=
        "<p>&gt; An earlier message quoted below, with its <a href=\"https://example.com/report\">link</a> and "
        "its lines one after another.</p>";
  }
  return html + "</blockquote></body></html>";
}

std::string newsletter(std::size_t bytes) {
  std::string html =
      "<html><head><style>.item{margin:12px 0}.head{font:bold 16px serif}</style></head><body>"
      "<center><table width=\"600\" cellspacing=\"0\">";
  for (int item = 0; html.size() < bytes; ++item) {
    html += "<tr><td class=\"item\"><img src=\"cid:i" + std::to_string(item % 12) +
            "\" width=\"96\" alt=\"\"><div class=\"head\">Item " + std::to_string(item) +
            "</div><p>News of the garden club: the spring sale, the seed swap and the walk along the canal on "
            "Sunday. <a href=\"https://example.com/n/" +
            std::to_string(item) + "\">More</a></p></td></tr>";
  }
  return html + "</table></center></body></html>";
}

double childCpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void inProcess(benchmark::State& state, const std::string& html) {
  const MessageMarkupRequest request{html, true, MessageHtmlBudget::kMessageBytes};
  for (auto _ : state) benchmark::DoNotOptimize(buildMessageMarkup(request));
  state.counters["message_kb"] = double(html.size()) / 1024;
}

void apart(benchmark::State& state, const std::string& html) {
  if (readerMarkupHelper().executable.empty()) {
    state.SkipWithError("no helper found");
    return;
  }
  const MessageMarkupRequest request{html, true, MessageHtmlBudget::kMessageBytes};
  const double cpuBefore = childCpuMilliseconds();
  for (auto _ : state) {
    if (!buildMessageMarkupApart(request, {}).markup) {
      state.SkipWithError("the helper built nothing");
      return;
    }
  }
  state.counters["child_cpu_ms"] = (childCpuMilliseconds() - cpuBefore) / double(state.iterations());
  state.counters["message_kb"] = double(html.size()) / 1024;
}

// The same from a process that holds 300 MB of its own, written, as the program does with its caches: a start that
// copied the process (fork) would cost with its size.
void apartFromALargeProcess(benchmark::State& state, const std::string& html) {
  std::string held(std::size_t(300) << 20, 'h');
  benchmark::DoNotOptimize(held.data());
  apart(state, html);
}

struct Conversation {
  std::vector<MailWorkspaceConversationMessage> messages;
  MessageKey open;
};

Conversation conversation(int cards) {
  Conversation built;
  for (int i = 0; i < cards; ++i) {
    MailWorkspaceConversationMessage message;
    message.summary.key =
        MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 7, static_cast<std::uint32_t>(i + 1));
    message.summary.senderDisplayName = "Sender " + std::to_string(i % 5);
    message.summary.senderAddress = "sender" + std::to_string(i % 5) + "@example.org";
    message.summary.receivedAt = Timestamp::fromUnixSeconds(1767225600 + double(i) * 60);
    message.body = MessageBody(message.summary.key, i % 2 == 0 ? reply() : medianMail(), std::nullopt);
    built.messages.push_back(std::move(message));
  }
  built.open = built.messages.back().summary.key;
  return built;
}

std::string documentOf(const Conversation& conversation, ReaderDocumentBounds& bounds) {
  return MessageDetailDocument::conversationDocument(conversation.messages, conversation.open, AppLanguage::english,
                                                     InterfaceLocale("en"), &bounds);
}

std::string inProcessDocument(const Conversation& conversation) {
  ReaderDocumentBounds bounds;
  bounds.markup = [](const MessageMarkupRequest& request, const CancellationToken& token, const CancellationToken&) {
    return MarkupOutcome{buildMessageMarkup(request, token), MarkupFailure::crashed};
  };
  return documentOf(conversation, bounds);
}

std::string helperDocument(const Conversation& conversation, std::shared_ptr<ReaderMarkupStandby> standby) {
  ReaderMarkupRun run(std::move(standby));
  ReaderDocumentBounds bounds;
  bounds.markup = [&run](const MessageMarkupRequest& request, const CancellationToken& token,
                         const CancellationToken& overdue) { return run.build(request, token, overdue); };
  return documentOf(conversation, bounds);
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void awaitHelperAhead(ReaderMarkupStandby& standby) {
  while (!standby.ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a user's pause between two selections, or less
}

void conversationAgainstInProcess(benchmark::State& state, int cards, bool ahead) {
  if (readerMarkupHelper().executable.empty()) {
    state.SkipWithError("no helper found");
    return;
  }
  const Conversation built = conversation(cards);
  const std::shared_ptr<ReaderMarkupStandby> standby = ahead ? ReaderMarkupStandby::make() : nullptr;
  if (standby) standby->prepare();
  double inProcessTotal = 0, helperTotal = 0, helperWorst = 0;
  const std::size_t startsBefore = readerMarkupHelperStarts();
  for (auto _ : state) {
    // The helper started ahead, as the next selection finds it: started, and past its own start (loading its
    // libraries, entering its sandbox), which takes a few tens of milliseconds after the spawn returns.
    if (standby) awaitHelperAhead(*standby);
    std::string here, apart;
    inProcessTotal += secondsOf([&] { here = inProcessDocument(built); });
    const double helper = secondsOf([&] { apart = helperDocument(built, standby); });
    if (here != apart) {
      state.SkipWithError("the helper built another document");
      return;
    }
    helperTotal += helper;
    helperWorst = std::max(helperWorst, helper);
    state.SetIterationTime(helper);
  }
  const double n = double(state.iterations());
  state.counters["cards"] = cards;
  state.counters["in_process_ms"] = inProcessTotal / n * 1e3;
  state.counters["helper_ms"] = helperTotal / n * 1e3;
  state.counters["helper_worst_ms"] = helperWorst * 1e3;
  state.counters["ratio"] = helperTotal / inProcessTotal;
  state.counters["goal_ratio"] = 1.5;
  // Helpers started for each document (with a standby: the one started behind the one taken).
  state.counters["starts_per_document"] = double(readerMarkupHelperStarts() - startsBefore) / n;
}

void BM_Conversation30_Ahead(benchmark::State& state) { conversationAgainstInProcess(state, 30, true); }
void BM_Conversation30_Started(benchmark::State& state) { conversationAgainstInProcess(state, 30, false); }
void BM_Conversation100_Ahead(benchmark::State& state) { conversationAgainstInProcess(state, 100, true); }
void BM_Conversation100_Started(benchmark::State& state) { conversationAgainstInProcess(state, 100, false); }
BENCHMARK(BM_Conversation30_Ahead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Conversation30_Started)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Conversation100_Ahead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Conversation100_Started)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OneMessageAhead(benchmark::State& state) {
  if (readerMarkupHelper().executable.empty()) {
    state.SkipWithError("no helper found");
    return;
  }
  const std::string html = medianMail();
  const MessageMarkupRequest request{html, true, MessageHtmlBudget::kMessageBytes};
  const std::shared_ptr<ReaderMarkupStandby> standby = ReaderMarkupStandby::make();
  standby->prepare();
  double inProcessTotal = 0, helperTotal = 0, endingTotal = 0;
  for (auto _ : state) {
    awaitHelperAhead(*standby);
    inProcessTotal += secondsOf([&] { benchmark::DoNotOptimize(buildMessageMarkup(request)); });
    double ending = 0;
    const double helper = secondsOf([&] {
      std::optional<ReaderMarkupRun> run(std::in_place, standby);
      if (!run->build(request, {}).markup) state.SkipWithError("the helper built nothing");
      ending = secondsOf([&] { run.reset(); });
    });
    endingTotal += ending;
    helperTotal += helper;
    state.SetIterationTime(helper);
  }
  const double n = double(state.iterations());
  state.counters["in_process_ms"] = inProcessTotal / n * 1e3;
  state.counters["helper_ms"] = helperTotal / n * 1e3;
  state.counters["ratio"] = helperTotal / inProcessTotal;
  state.counters["run_end_ms"] = endingTotal / n * 1e3;
}
BENCHMARK(BM_OneMessageAhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_Reply_InProcess(benchmark::State& state) { inProcess(state, reply()); }
void BM_Reply_ApartFrom300MB(benchmark::State& state) { apartFromALargeProcess(state, reply()); }
void BM_Reply_Apart(benchmark::State& state) { apart(state, reply()); }
void BM_MedianMail_InProcess(benchmark::State& state) { inProcess(state, medianMail()); }
void BM_MedianMail_Apart(benchmark::State& state) { apart(state, medianMail()); }
void BM_Newsletter100KB_InProcess(benchmark::State& state) { inProcess(state, newsletter(100'000)); }
void BM_Newsletter100KB_Apart(benchmark::State& state) { apart(state, newsletter(100'000)); }
void BM_Newsletter2MB_InProcess(benchmark::State& state) { inProcess(state, newsletter(2'000'000)); }
void BM_Newsletter2MB_Apart(benchmark::State& state) { apart(state, newsletter(2'000'000)); }

BENCHMARK(BM_Reply_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reply_Apart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reply_ApartFrom300MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianMail_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianMail_Apart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Newsletter100KB_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Newsletter100KB_Apart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Newsletter2MB_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Newsletter2MB_Apart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
