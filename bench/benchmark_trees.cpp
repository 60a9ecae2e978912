/*
 * Turns fixed outlines into benchmark inputs: an outline is built into a tree, which is then
 * written out as the GET_TREE payload and supplies the focused window for the matching focus
 * event.
 */
#include "benchmark_trees.hpp"

#include "i3_json.hpp"
#include "tree_builder.hpp"

namespace brantwell::bench {

namespace {

BenchmarkTree generated_tree(const char* name, const TreeOutline& outline) {
  BuiltTree tree = build_tree(outline);
  BenchmarkTree result{
      name, {}, testing::window_event_json("focus", tree.focused_window), outline.containers};
  testing::append_i3_json(result.json, tree.root);
  return result;
}

}  // namespace

BenchmarkTree benchmark_tree(TreeSize size) {
  struct Choice {
    const char* name;
    TreeOutline outline;
  };
  // The seeds are picked so that every size holds tabbed and stacked containers.
  static constexpr Choice kChoices[] = {
      {"small", {1, 5, 52, 4}},
      {"medium", {2, 8, 410, 2}},
      {"large", {4, 20, 4220, 3}},
  };
  // The enumerator's value is the index, so the rows must stay in the order of TreeSize: Medium is
  // 1 and takes the second row.
  const Choice& choice = kChoices[static_cast<int>(size)];
  return generated_tree(choice.name, choice.outline);
}

BenchmarkTree huge_benchmark_tree() { return generated_tree("huge", {8, 30, 25000, 3}); }

std::vector<TreeSize> all_tree_sizes() {
  return {TreeSize::Small, TreeSize::Medium, TreeSize::Large};
}

}  // namespace brantwell::bench
