#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

namespace brantwell::fuzzing {

/// Thrown by a fuzz target whose property does not hold for its input; escapes
/// the target, so that libFuzzer reports a crash and a test fails.
struct PropertyViolation : std::logic_error {
  using std::logic_error::logic_error;
};

/// Throws a `PropertyViolation` saying `what` unless `holds`.
inline void require(bool holds, const char* what) {
  if (!holds) throw PropertyViolation(what);
}

/// One fuzz target: a name (also the name of its corpus folders) and the
/// function that runs the code under test on arbitrary bytes.
struct FuzzTarget {
  std::string_view name;
  void (*run)(std::string_view input);
};

/// The tree decoder, against an independent reading of the same JSON.
void fuzz_tree_node(std::string_view input);
/// The one-pass reading of a tree reply for one container's parent, against
/// the tree decode and the search over its tree.
void fuzz_tiled_parent(std::string_view input);
/// The window event decoder, against an independent reading of the same JSON.
void fuzz_window_event(std::string_view input);
/// The SUBSCRIBE reply decoder, against an independent reading of the same JSON.
void fuzz_subscribe_reply(std::string_view input);
/// Event frames cut from a byte stream that arrives in chunks of chosen sizes.
void fuzz_event_frames(std::string_view input);
/// The log specification parser.
void fuzz_log_spec(std::string_view input);
/// The debug form of a window name.
void fuzz_debug_form(std::string_view input);

/// Every fuzz target.
extern const std::span<const FuzzTarget> kFuzzTargets;

}  // namespace brantwell::fuzzing
