// Parse speed of a FETCH response for 10,000 messages, shaped like Dovecot's answer to the summary fetch
// (UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE and a header literal per message).
#include <benchmark/benchmark.h>

#include <string>

#include "mailproto/imap_message.h"
#include "mailproto/imap_parser.h"

namespace tolvanic {
namespace {

// Builds one FETCH answer in memory and measures how fast it is taken apart, with no socket in
// between. Both benchmarks make a new parser for each iteration, feed it the answer in fixed-size
// pieces and drain next() after each one, since a piece may complete several responses or none.
// One counts the responses, the other turns the FETCH ones into summaries; both check their count
// in each iteration, so that lost messages do not pass for speed.
std::string fetchResponse(int messages) {
  std::string out;
  for (int i = 1; i <= messages; ++i) {
    const std::string n = std::to_string(i);
    const std::string header = "References: <thread-" + n + "@example.test>\r\nX-Tolvanic-Snippet: Hello number " + n +
                               ", here is the start of the message\r\n\r\n";
    // UIDs are offset from the sequence numbers and the last digit of the seconds cycles: message
    // 17 has UID 1017 and the time 08:27:07.
    out += "* " + n + " FETCH (UID " + std::to_string(1000 + i) +
           " FLAGS (\\Seen $Forwarded) INTERNALDATE \"14-Dec-2026 08:27:0" + std::to_string(i % 10) +
           " +0000\" ENVELOPE (\"Mon, 14 Dec 2026 08:27:00 +0000\" \"=?UTF-8?Q?R=C3=A9union_" + n +
           "?=\" ((\"Alice Example\" NIL \"alice\" \"example.test\")) ((\"Alice Example\" NIL \"alice\" "
           "\"example.test\")) ((\"Alice Example\" NIL \"alice\" \"example.test\")) ((NIL NIL \"bob\" "
           "\"example.test\")(\"Carol\" NIL \"carol\" \"example.test\")) NIL NIL \"<parent-" +
           n + "@example.test>\" \"<msg-" + n +
           "@example.test>\") BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL "
           "\"quoted-printable\" 1204 31 NIL NIL NIL NIL)(\"application\" \"pdf\" (\"name\" \"report.pdf\") NIL "
           "NIL \"base64\" 48212 NIL (\"attachment\" (\"filename\" \"report.pdf\")) NIL NIL) \"mixed\" "
           "(\"boundary\" \"b1\") NIL NIL NIL) BODY[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)] {" +
           std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
  }
  out += "A5 OK Fetch completed.\r\n";
  return out;
}

void ImapParseFetch10k(benchmark::State& state) {
  static const std::string wire = fetchResponse(10000);
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    ImapResponseParser parser;
    std::size_t responses = 0;
    // The cuts fall wherever the size puts them, also inside a literal; substr shortens the last
    // piece to what is left.
    for (std::size_t at = 0; at < wire.size(); at += chunk) {
      parser.feed(std::string_view(wire).substr(at, chunk));
      while (auto response = parser.next()) {
        benchmark::DoNotOptimize(*response);
        ++responses;
      }
    }
    // 10,000 FETCH responses and the tagged completion line.
    if (responses != 10001) state.SkipWithError("wrong number of responses");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
  state.counters["messages/s"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Read sizes as the transport delivers them (one TLS record, a large socket read).
BENCHMARK(ImapParseFetch10k)->Arg(16 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

// The same answer turned into summaries response by response, as the client does while it reads.
void ImapSummaries10k(benchmark::State& state) {
  static const std::string wire = fetchResponse(10000);
  for (auto _ : state) {
    ImapResponseParser parser;
    std::vector<ImapMessageInfo> summaries;
    summaries.reserve(10000);
    for (std::size_t at = 0; at < wire.size(); at += 16 * 1024) {
      parser.feed(std::string_view(wire).substr(at, 16 * 1024));
      // The tagged completion line is no ImapFetchData, so get_if gives null and it is passed
      // over: 10,000 summaries, not 10,001.
      while (auto response = parser.next())
        if (auto* fetch = std::get_if<ImapFetchData>(&*response))
          summaries.push_back(makeMessageInfo(std::move(*fetch)));  // taken over, as the client does
    }
    if (summaries.size() != 10000) state.SkipWithError("wrong number of summaries");
  }
  state.counters["messages/s"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ImapSummaries10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
