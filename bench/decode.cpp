// Decoding speed on generated GET_TREE replies: brantwell's one-pass reading,
// which the program runs, and the tests' whole-tree decode with the same
// checks ("strict"), against a schema-less simdjson DOM parse and
// nlohmann::json, on the same bytes, with the ratios taken from the medians of
// this one run.

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "benchmark_trees.hpp"
#include "layout/json_decoder.hpp"
#include "median_reporter.hpp"
#include "tree_decoder.hpp"

namespace {

using brantwell::bench::BenchmarkTree;

// Each reader runs this many times on each tree, and the ratios use the median of the runs.
constexpr int kRepetitions = 5;
constexpr double kMinimumDomRatio = 1.0;
// At 100 MB/s for nlohmann::json, the strict decoding has to reach 2000 MB/s to pass.
constexpr double kMinimumNlohmannRatio = 20.0;

/// A generated tree and its bytes with the padding simdjson reads past the end.
struct Input {
  BenchmarkTree tree;
  // A copy of tree.json for the simdjson-based readers; nlohmann::json reads the unpadded string,
  // so the content parsed is the same.
  simdjson::padded_string padded;
};

// Counts the node itself and everything below it, tiled and floating: a root with two tiled leaves
// and one floating leaf gives 4.
std::size_t count_nodes(const brantwell::TreeNode& node) {
  std::size_t count = 1;
  for (const auto* list : {&node.nodes, &node.floating_nodes}) {
    for (const auto& child : *list) count += count_nodes(child);
  }
  return count;
}

/// Checks once that every reader accepts `input` and that the strict decoding
/// finds every container.
bool check(const Input& input) {
  brantwell::TreeDecoder decoder;
  auto root = decoder.decode(input.padded);
  if (!root) {
    std::fprintf(stderr, "%s tree: strict decoding failed: %s\n", input.tree.name.c_str(),
                 root.failure().message().c_str());
    return false;
  }
  if (count_nodes(*root) != input.tree.containers) {
    std::fprintf(stderr, "%s tree: %zu containers decoded, %zu generated\n",
                 input.tree.name.c_str(), count_nodes(*root), input.tree.containers);
    return false;
  }
  simdjson::dom::parser parser;
  if (auto error = parser.parse(input.padded).error()) {
    std::fprintf(stderr, "%s tree: DOM parse failed: %s\n", input.tree.name.c_str(),
                 simdjson::error_message(error));
    return false;
  }
  if (!nlohmann::json::accept(input.tree.json)) {
    std::fprintf(stderr, "%s tree: nlohmann::json rejects it\n", input.tree.name.c_str());
    return false;
  }
  return true;
}

void strict_decoding(benchmark::State& state, const Input* input) {
  brantwell::TreeDecoder decoder;
  for (auto _ : state) {
    auto root = decoder.decode(input->padded);
    if (!root) {
      state.SkipWithError("strict decoding failed");
      break;
    }
    benchmark::DoNotOptimize(root->id);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input->tree.json.size()));
}

/// The sender loop's reading: the same checks in one pass, for the parent of
/// a container the tree does not hold, so that every node is compared.
void one_pass(benchmark::State& state, const Input* input) {
  brantwell::JsonDecoder decoder;
  for (auto _ : state) {
    auto placement = decoder.find_placement(input->padded, 0, brantwell::Parent::Split);
    if (!placement) {
      state.SkipWithError("one-pass reading failed");
      break;
    }
    benchmark::DoNotOptimize(*placement);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input->tree.json.size()));
}

void dom_parse(benchmark::State& state, const Input* input) {
  // Declared outside the loop so that its buffers are reused; the parsed document lives inside the
  // parser, and the next parse overwrites it.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto root = parser.parse(input->padded);
    if (root.error()) {
      state.SkipWithError("DOM parse failed");
      break;
    }
    simdjson::dom::element element = root.value_unsafe();
    benchmark::DoNotOptimize(element);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input->tree.json.size()));
}

void nlohmann_parse(benchmark::State& state, const Input* input) {
  for (auto _ : state) {
    // The value owns its whole tree, so allocating and freeing it are both timed in every
    // iteration.
    nlohmann::json root = nlohmann::json::parse(input->tree.json);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input->tree.json.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<Input> inputs;
  for (const auto size : brantwell::bench::all_tree_sizes()) {
    BenchmarkTree tree = brantwell::bench::benchmark_tree(size);
    simdjson::padded_string padded(tree.json);
    inputs.push_back({std::move(tree), std::move(padded)});
  }
  for (const Input& input : inputs) {
    if (!check(input)) return 1;
    std::printf("%s tree: %zu bytes, %zu containers\n", input.tree.name.c_str(),
                input.tree.json.size(), input.tree.containers);
  }

  struct Reader {
    const char* name;
    void (*run)(benchmark::State&, const Input*);
  };
  const Reader readers[] = {{"strict", strict_decoding},
                            {"one_pass", one_pass},
                            {"dom", dom_parse},
                            {"nlohmann", nlohmann_parse}};
  for (const Input& input : inputs) {
    for (const Reader& reader : readers) {
      benchmark::RegisterBenchmark((std::string(reader.name) + "/" + input.tree.name).c_str(),
                                   reader.run, &input)
          ->Repetitions(kRepetitions)
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  brantwell::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The program's reading must keep up with the DOM parse where trees get
  // big, and stay far ahead of a conventional reader everywhere.
  bool met = true;
  std::printf("\nMedian speed, MB/s (10^6 bytes)\n");
  std::printf("%-8s %10s %10s %10s %10s %11s %16s\n", "tree", "strict", "one pass", "dom",
              "nlohmann", "pass/dom", "pass/nlohmann");
  for (const Input& input : inputs) {
    const std::string& name = input.tree.name;
    const double strict = reporter.bytes_per_second("strict/" + name);
    const double pass = reporter.bytes_per_second("one_pass/" + name);
    const double dom = reporter.bytes_per_second("dom/" + name);
    const double nlohmann = reporter.bytes_per_second("nlohmann/" + name);
    if (pass == 0 || dom == 0 || nlohmann == 0) continue;  // filtered out
    const double dom_ratio = pass / dom;
    const double nlohmann_ratio = pass / nlohmann;
    const bool dom_target = name == "small" || dom_ratio >= kMinimumDomRatio;
    const bool nlohmann_target = nlohmann_ratio >= kMinimumNlohmannRatio;
    met = met && dom_target && nlohmann_target;
    std::printf("%-8s %10.0f %10.0f %10.0f %10.1f %10.2f%s %15.1f%s\n", name.c_str(), strict / 1e6,
                pass / 1e6, dom / 1e6, nlohmann / 1e6, dom_ratio, dom_target ? " " : "!",
                nlohmann_ratio, nlohmann_target ? " " : "!");
  }
  std::printf("Targets: pass/dom >= %.1f on medium and large, pass/nlohmann >= %.0f: %s\n",
              kMinimumDomRatio, kMinimumNlohmannRatio, met ? "met" : "MISSED (marked !)");
  return met ? 0 : 1;
}
