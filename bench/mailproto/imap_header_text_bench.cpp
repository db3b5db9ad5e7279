// Decoding speed of a megabyte of header text made only of encoded words that do not decode, in the shapes that
// once took time cubic or quadratic in their number (or a converter opened for each 8-bit piece between them),
// beside a megabyte of good words.
#include <benchmark/benchmark.h>

#include <string>

#include "mailproto/imap_message.h"

namespace tolvanic {
namespace {

std::string repeatedToOneMegabyte(const std::string& word) {
  std::string text;
  while (text.size() < 1'000'000) text += word;
  return text;
}

void HeaderTextMegabyte(benchmark::State& state, const std::string& word) {
  const std::string text = repeatedToOneMegabyte(word);
  for (auto _ : state) benchmark::DoNotOptimize(decodeHeaderText(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(HeaderTextMegabyte, invalid_utf8_words, std::string("=?utf-8?q?=FF?= "))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeaderTextMegabyte, invalid_shift_jis_words, std::string("=?shift_jis?q?=FF?= "))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeaderTextMegabyte, unfinished_characters, std::string("=?utf-8?q?=E2?="))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeaderTextMegabyte, openings_never_closed, std::string("=?a?q?x "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeaderTextMegabyte, eight_bit_text_between_openings, std::string("caf\xe9 =?us-ascii\xff "))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeaderTextMegabyte, good_words, std::string("=?UTF-8?Q?R=C3=A9union?= "))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
