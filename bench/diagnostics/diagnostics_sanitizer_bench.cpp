// Per-call cost of DiagnosticsSanitizer::sanitize: a short warning, and a 10 kB one with
// credentials, addresses and an SMTP AUTH exchange spread over its lines.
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

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
