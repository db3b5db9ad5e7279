// Replays every stored input of one fuzz target: the corpus that `make fuzz` keeps and the hand-made
// regressions. Built with the ordinary compiler, so every test run checks them without libFuzzer.
#include "fuzz_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, FUZZ_TARGET_ID) {
  std::size_t replayed = 0;
  for (const char* folder : {FUZZ_CORPUS_DIR, FUZZ_REGRESSIONS_DIR}) {
    for (const auto& file : inputsIn(folder)) {
      std::ifstream in(file, std::ios::binary);
      const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      try {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
      } catch (const std::exception& error) {
        ADD_FAILURE() << file << ": " << error.what();
      } catch (...) {
        ADD_FAILURE() << file << ": an exception of unknown type";
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u) << "no inputs in " << FUZZ_CORPUS_DIR << " or " << FUZZ_REGRESSIONS_DIR;
}

}  // namespace
}  // namespace tolvanic
