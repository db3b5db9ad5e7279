#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tolvanic::fuzz {

// A property that a fuzz target checks did not hold. The targets never catch it: libFuzzer reports it as a
// crash (an uncaught exception aborts), the replay test as a failure naming the input file.
class PropertyViolation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void check(bool holds, const char* property) {
  if (!holds) throw PropertyViolation(property);
}

// Runs `work`; in a libFuzzer build, checks that it finished within `bound`, so slow inputs become findings. The
// replay tests leave time alone: speed is measured by benchmarks, never by tests.
template <class Work>
void withinTime(std::chrono::milliseconds bound, const char* property, Work work) {
#ifdef TOLVANIC_LIBFUZZER
  const auto start = std::chrono::steady_clock::now();
  work();
  check(std::chrono::steady_clock::now() - start <= bound, property);
#else
  (void)bound, (void)property;
  work();
#endif
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Hands the input after its first byte to the reader that byte picks: one target for several readers of one kind.
using Reader = void (*)(std::string_view);
template <std::size_t N>
void readWithPickedReader(const std::array<Reader, N>& readers, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  readers[data[0] % N](bytes(data + 1, size - 1));
}

// Splits the input at a size chosen by its first byte, so targets that take a stream see it arrive in pieces.
struct ChunkedInput {
  std::size_t chunk;
  std::string_view rest;
};

inline ChunkedInput chunked(std::string_view input) {
  if (input.empty()) return {1, input};
  return {static_cast<std::size_t>(static_cast<unsigned char>(input.front()) % 32) + 1, input.substr(1)};
}

// Feeds a stream to fresh parsers twice, in pieces of `chunk` bytes and whole, collecting what next() yields
// until the stream ends or the parser throws Error. Both runs must agree; returns what the whole stream gave.
template <class Error, class MakeParser>
auto parsedAlikeInPieces(MakeParser makeParser, std::string_view stream, std::size_t chunk) {
  auto parse = [&](std::size_t piece, bool& failed) {
    auto parser = makeParser();
    std::vector<typename decltype(parser.next())::value_type> items;
    failed = false;
    try {
      for (std::size_t at = 0; at < stream.size(); at += piece) {
        parser.feed(stream.substr(at, piece));
        while (auto item = parser.next()) items.push_back(std::move(*item));
      }
    } catch (const Error&) {
      failed = true;
    }
    return items;
  };
  bool failedInPieces = false;
  bool failedWhole = false;
  const auto inPieces = parse(chunk, failedInPieces);
  auto whole = parse(stream.size() + 1, failedWhole);
  check(inPieces == whole && failedInPieces == failedWhole, "what is parsed does not depend on how bytes arrive");
  return whole;
}

}  // namespace tolvanic::fuzz
