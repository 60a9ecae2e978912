#include "tiled_parent_oracle.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tree_search.hpp"

namespace brantwell::fuzzing {
namespace {

/// The whole text of `failure`: its message and those of its causes.
std::string text_of(const Failure& failure) {
  std::string text = failure.message();
  for (const Failure* cause = failure.cause(); cause != nullptr; cause = cause->cause()) {
    text += ": " + cause->message();
  }
  return text;
}

/// The placement in words, for a report.
std::string describe(const Placement& answer) {
  constexpr std::string_view kParents[] = {"not tiled", "split", "unknown layout",
                                           "tabbed or stacked"};
  return std::string(kParents[static_cast<int>(answer.parent)]) + " " +
         std::to_string(answer.width) + "x" + std::to_string(answer.height) +
         (answer.fullscreen ? " fullscreen" : "");
}

/// The identities of every container of `root`'s tree, floating ones too.
std::vector<std::uint64_t> identities(const TreeNode& root) {
  std::vector<std::uint64_t> ids;
  std::vector<const TreeNode*> pending{&root};
  while (!pending.empty()) {
    const TreeNode* node = pending.back();
    pending.pop_back();
    ids.push_back(node->id);
    for (const auto* list : {&node->nodes, &node->floating_nodes}) {
      for (const TreeNode& child : *list) pending.push_back(&child);
    }
  }
  return ids;
}

}  // namespace

std::optional<std::string> TiledParentOracle::mismatch(std::string_view json) {
  const simdjson::padded_string padded(json);
  auto tree = tree_decoder_.decode(padded);
  if (!tree) {
    // The pass reads the same text whatever it looks for.
    for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{1}}) {
      auto answer = pass_decoder_.find_placement(padded, id, Parent::Split);
      if (answer)
        return "the pass accepts what the tree decode refuses: " + text_of(tree.failure());
      if (text_of(answer.failure()) != text_of(tree.failure())) {
        return "the pass refuses with \"" + text_of(answer.failure()) +
               "\", the tree decode with \"" + text_of(tree.failure()) + "\"";
      }
    }
    return std::nullopt;
  }
  ++accepted_;
  std::vector<std::uint64_t> ids = identities(*tree);
  std::uint64_t absent = 0;
  for (const std::uint64_t id : ids) absent = std::max(absent, id);
  ids.push_back(absent + 1);  // wraps to 0 when the largest is taken, which is then another try
  std::optional<std::string> found;
  for (const std::uint64_t id : ids) {
    // The root's parent matters only for the root itself.
    for (const Parent root_parent : {Parent::Split, Parent::TabbedOrStacked}) {
      if (root_parent != Parent::Split && id != tree->id) continue;
      ++decisions_;
      const Placement expected = find_placement(*tree, id, root_parent);
      auto answer = pass_decoder_.find_placement(padded, id, root_parent);
      if (!answer) {
        found = "the pass refuses an accepted tree: " + text_of(answer.failure());
      } else if (*answer != expected) {
        found = "for id " + std::to_string(id) +
                (root_parent != Parent::Split ? " (root tabbed)" : "") + " the pass gives " +
                describe(*answer) + ", the search " + describe(expected);
      }
      if (found) break;
    }
    if (found) break;
  }
  tree_decoder_.recycle(std::move(tree).value());
  return found;
}

}  // namespace brantwell::fuzzing
