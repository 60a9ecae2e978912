// structural_index_test.cpp: tests that the first stage accepts just what simdjson's DOM parser
// accepts.
#include "json/structural_index.hpp"

#include <gtest/gtest.h>

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dom_readable.hpp"
#include "json/strict_reader.hpp"

namespace brantwell {
namespace {

using namespace std::string_view_literals;

// The first stage is simdjson's internal interface, which it may change in
// any version. What the program relies on is checked here as a whole: the
// index, walked by the strict reader, lets through exactly the payloads that
// simdjson's public DOM parser accepts, on every input the repository holds
// and on seeded mutations of them, with each kernel this CPU can run.

/// One input: where it comes from, and its bytes.
struct Input {
  std::string name;
  std::string bytes;
};

/// Every file under `folder`, in the order of their paths.
std::vector<Input> files_under(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Input> inputs;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    inputs.push_back({std::filesystem::relative(path, BRANTWELL_SOURCE_DIR).string(),
                      {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
  }
  return inputs;
}

/// Bytes that matter to the first stage: structure, quotes and escapes,
/// white space, the starts of scalars, control characters and bytes that
/// begin, continue or break UTF-8 sequences.
constexpr std::string_view kTelling =
    "{}[]:,\"\\ \n0-1etnfu\x00\x1F\x7F\x80\xBF\xC3\xE2\xED\xF0\xFF"sv;

/// `base` with one to three edits: a byte replaced, removed or inserted, a
/// span copied elsewhere, or the end cut off. The engine's raw output picks
/// them, so the mutations are the same with every standard library.
std::string mutated(std::string base, std::mt19937_64& engine) {
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
  for (std::size_t edits = 1 + below(3); edits > 0 && !base.empty(); --edits) {
    const std::size_t at = below(base.size());
    switch (below(5)) {
      case 0: base[at] = kTelling[below(kTelling.size())]; break;
      case 1: base.erase(at, 1); break;
      case 2:
        base.insert(base.begin() + static_cast<std::ptrdiff_t>(at),
                    kTelling[below(kTelling.size())]);
        break;
      case 3: {
        const std::string span = base.substr(at, 1 + below(16));
        base.insert(below(base.size() + 1), span);
        break;
      }
      default: base.resize(at); break;
    }
  }
  return base;
}

/// The inputs: every fixture, every fuzz input, and kMutations mutations of each.
std::vector<Input> all_inputs() {
  constexpr int kMutations = 40;
  const std::filesystem::path source = BRANTWELL_SOURCE_DIR;
  std::vector<Input> bases = files_under(source / "tests/fixtures");
  for (const char* folder : {"fuzz/corpus", "fuzz/regressions"}) {
    std::vector<Input> more = files_under(source / folder);
    bases.insert(bases.end(), more.begin(), more.end());
  }
  std::vector<Input> inputs = bases;
  std::mt19937_64 engine(20240601);
  for (const Input& base : bases) {
    for (int i = 0; i < kMutations; ++i) {
      inputs.push_back({base.name + " mutation " + std::to_string(i), mutated(base.bytes, engine)});
    }
  }
  return inputs;
}

/// Whether the program's reading accepts `bytes` as JSON: the index and
/// the strict reader, validating the root object as the decoders do.
bool index_accepts(StructuralIndex& index, std::string_view bytes) {
  const simdjson::padded_string padded(bytes);
  const simdjson::error_code error = index.index(padded);
  if (error != simdjson::SUCCESS && error != simdjson::UTF8_ERROR) return false;
  std::vector<std::string> unknown_keys;
  StrictReader reader(padded, index.offsets(), unknown_keys, error == simdjson::SUCCESS);
  return reader.document([&] { return reader.skip(0); });
}

/// Whether simdjson's DOM parser, with the program's nesting limit, accepts
/// `bytes` as a JSON object, read as dom_readable makes it.
bool dom_accepts(simdjson::dom::parser& parser, std::string_view bytes) {
  const auto readable = fuzzing::dom_readable(bytes);
  simdjson::dom::element root;
  return readable && parser.parse(*readable).get(root) == simdjson::SUCCESS && root.is_object();
}

/// The kernels this CPU can run.
std::vector<const simdjson::implementation*> runnable_kernels() {
  std::vector<const simdjson::implementation*> kernels;
  for (const auto* kernel : simdjson::get_available_implementations()) {
    if (kernel->supported_by_runtime_system()) kernels.push_back(kernel);
  }
  return kernels;
}

TEST(StructuralIndex, AcceptsWhatSimdjsonsDomParserAccepts) {
  const std::vector<Input> inputs = all_inputs();
  ASSERT_GT(inputs.size(), 1000u);
  // With the kernel simdjson picks. The root is depth 0 for the reader and 1
  // for the DOM parser.
  simdjson::dom::parser dom;
  ASSERT_EQ(dom.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kMaxJsonDepth + 1),
            simdjson::SUCCESS);
  std::vector<bool> expected;
  for (const Input& input : inputs) expected.push_back(dom_accepts(dom, input.bytes));
  const auto accepted =
      static_cast<std::size_t>(std::count(expected.begin(), expected.end(), true));
  // Both outcomes must be well represented, or the comparison says little.
  EXPECT_GT(accepted, inputs.size() / 10);
  EXPECT_LT(accepted, inputs.size() * 9 / 10);

  const simdjson::implementation* chosen = simdjson::get_active_implementation();
  for (const auto* kernel : runnable_kernels()) {
    SCOPED_TRACE(kernel->name());
    // The index takes the kernel that is active when it is first used.
    simdjson::get_active_implementation() = kernel;
    StructuralIndex index;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (index_accepts(index, inputs[i].bytes) != expected[i]) {
        ++mismatches;
        ADD_FAILURE() << inputs[i].name << ": the DOM parser "
                      << (expected[i] ? "accepts" : "refuses")
                      << " it, the index and the strict reader "
                      << (expected[i] ? "refuse" : "accept") << " it";
      }
    }
    simdjson::get_active_implementation() = chosen;
    std::cout << "simdjson " << simdjson::SIMDJSON_VERSION_MAJOR << '.'
              << simdjson::SIMDJSON_VERSION_MINOR << '.' << simdjson::SIMDJSON_VERSION_REVISION
              << ", kernel " << kernel->name() << ": " << inputs.size() << " inputs, " << accepted
              << " accepted, " << inputs.size() - accepted << " refused, " << mismatches
              << " judged otherwise than by the DOM parser\n";
  }
}

}  // namespace
}  // namespace brantwell
