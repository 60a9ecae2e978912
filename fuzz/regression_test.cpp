// Feeds every committed input of each fuzz target to it, with the ordinary
// tests: the seeds in fuzz/corpus/<target> and, in fuzz/regressions/<target>,
// the inputs that once broke a target.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz_targets.hpp"

namespace brantwell::fuzzing {

/// Names a target in the tests' output.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

namespace {

/// The whole content of the file at `path`.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Runs one target on its committed inputs.
class CommittedInputs : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(CommittedInputs, KeepTheTargetsProperties) {
  std::size_t fed = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    const auto directory = std::filesystem::path(BRANTWELL_FUZZ_DIR) / folder / GetParam().name;
    if (!std::filesystem::exists(directory)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      try {
        GetParam().run(read_file(entry.path()));
      } catch (const PropertyViolation& violation) {
        ADD_FAILURE() << entry.path() << ": " << violation.what();
      }
      ++fed;
    }
  }
  EXPECT_GT(fed, 0u) << "no committed inputs for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Targets, CommittedInputs,
                         ::testing::ValuesIn(kFuzzTargets.begin(), kFuzzTargets.end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brantwell::fuzzing
