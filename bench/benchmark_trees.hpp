#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brantwell::bench {

/// The tree sizes the benchmarks run on.
enum class TreeSize { Small, Medium, Large };

/// A generated GET_TREE reply and a focus event for one of its windows.
struct BenchmarkTree {
  /// "small", "medium" or "large".
  std::string name;
  /// The GET_TREE payload.
  std::string json;
  /// The payload of a window event focusing the tree's focused window, whose
  /// parent is a split container, so that brantwell answers it with a split.
  std::string focus_event;
  std::size_t containers;
};

/// The tree of `size`: the same bytes on every run and every machine. Small
/// is about 40 KB with about 60 containers, medium about 330 KB with 430,
/// large about 3.4 MB with 4,400.
BenchmarkTree benchmark_tree(TreeSize size);

/// Every size, smallest first.
std::vector<TreeSize> all_tree_sizes();

/// A rare huge tree, about 20 MB with 25,000 containers: for the memory
/// that is left once such a reply has been handled.
BenchmarkTree huge_benchmark_tree();

}  // namespace brantwell::bench
