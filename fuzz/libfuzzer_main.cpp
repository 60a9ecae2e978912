// The libFuzzer entry point of one fuzz target, chosen by name when built:
// BRANTWELL_FUZZ_TARGET names an entry of kFuzzTargets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_targets.hpp"

namespace {

/// The target this executable was built for.
const brantwell::fuzzing::FuzzTarget& chosen_target() {
  static const brantwell::fuzzing::FuzzTarget* const target = [] {
    for (const auto& candidate : brantwell::fuzzing::kFuzzTargets) {
      if (candidate.name == BRANTWELL_FUZZ_TARGET) return &candidate;
    }
    throw brantwell::fuzzing::PropertyViolation("no fuzz target named " BRANTWELL_FUZZ_TARGET);
  }();
  return *target;
}

}  // namespace

/// Runs the target on one input of libFuzzer's.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  chosen_target().run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
