// Per-call cost of DiagnosticsSanitizer::sanitize: a short warning, a 10 kB one with
// credentials, addresses and an SMTP AUTH exchange spread over its lines, and runs of
// characters built to make the expressions backtrack (the cost must grow linearly with
// the run and stop growing at the scanned-size cap).
#include <benchmark/benchmark.h>

#include <string>

#include "diagnostics/diagnostics_sanitizer.h"

namespace tolvanic {
namespace {

std::string longWarning() {
  std::string text;
  for (int i = 0; text.size() < 10'000; ++i) {
    text += "line " + std::to_string(i) + ": LIST returned NO for Archive/" + std::to_string(i) + "\n";
    if (i % 10 == 0) text += "password: hunter" + std::to_string(i) + "\n";
    if (i % 15 == 0) text += "notice sent to user" + std::to_string(i) + "@example.org\n";
    if (i % 25 == 0) text += "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: Ym9i\nS: 235 ok\n";
  }
  return text;
}

void BM_SanitizeShortWarning(benchmark::State& state) {
  const std::string text = "mailbox Junk could not be selected: NO [NONEXISTENT] Unknown mailbox";
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticsSanitizer::sanitize(text, 200));
}
BENCHMARK(BM_SanitizeShortWarning);

void BM_SanitizeTenKilobytes(benchmark::State& state) {
  const std::string text = longWarning();
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticsSanitizer::sanitize(text, 200));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SanitizeTenKilobytes);

// A mailbox path or server text made of one repeated unit, e.g. address characters without an "@".
void BM_SanitizeHostileRun(benchmark::State& state, std::string unit) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += unit;
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticsSanitizer::sanitize(text, 200));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_SanitizeHostileRun, address_characters, std::string("a"))
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeHostileRun, address_characters_with_blanks, std::string("a.b-c "))
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeHostileRun, at_signs_without_domain, std::string("a@"))
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SanitizeHostileRun, credential_words, std::string("password"))
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
