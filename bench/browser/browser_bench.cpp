// The launcher's frame path: a 1280x720 JPEG is 80-250 KB, so a frame line is 110-330 KB of base64,
// arriving at 12 lines a second per session in pipe-sized chunks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "browser/browser_line_parser.h"
#include "browser/browser_runtime_files.h"
#include "browser/browser_wire_codec.h"

namespace tolvanic {
namespace {

std::string frameLine(std::size_t jpegBytes) {
  std::vector<std::uint8_t> image(jpegBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return BrowserWireCodec::encodeEvent({BrowserEvent::Frame{std::move(image), 1280, 720}});
}

// One frame line fed in 64 KiB chunks (a pipe's capacity), decoded into image bytes.
void BM_FrameLineInPipeChunks(benchmark::State& state) {
  const std::string line = frameLine(static_cast<std::size_t>(state.range(0)));
  BrowserEventLineParser parser;
  for (auto _ : state) {
    std::size_t events = 0;
    for (std::size_t at = 0; at < line.size(); at += 65536)
      events += parser.append(std::string_view(line).substr(at, 65536)).size();
    if (events != 1) state.SkipWithError("frame not decoded");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_FrameLineInPipeChunks)->Arg(80 << 10)->Arg(250 << 10)->Unit(benchmark::kMicrosecond);

// The same line arriving in 4 KiB reads: the parser must not rescan what it has already searched.
void BM_FrameLineInSmallReads(benchmark::State& state) {
  const std::string line = frameLine(250 << 10);
  BrowserEventLineParser parser;
  for (auto _ : state) {
    for (std::size_t at = 0; at < line.size(); at += 4096) parser.append(std::string_view(line).substr(at, 4096));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_FrameLineInSmallReads)->Unit(benchmark::kMicrosecond);

void BM_SmallEventLines(benchmark::State& state) {
  std::string chunk;
  for (int i = 0; i < 100; ++i)
    chunk += BrowserWireCodec::encodeEvent({BrowserEvent::Title{i, "A page title of ordinary length"}});
  BrowserEventLineParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.append(chunk));
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SmallEventLines);

// The offline archive's digest, read in 1 MiB chunks (a 64 MiB file; the page cache keeps it warm).
void BM_ArchiveDigest(benchmark::State& state) {
  const std::string path = "/tmp/tolvanic-bench-archive.bin";
  {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) out << block;
  }
  for (auto _ : state) benchmark::DoNotOptimize(fileSHA256Hex(path));
  state.SetBytesProcessed(state.iterations() * (64 << 20));
  std::remove(path.c_str());
}
BENCHMARK(BM_ArchiveDigest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
