#pragma once

#include <cstdint>

namespace brantwell::bench {

/// The i3 IPC message types the benchmarks exchange, numbered as the protocol does.
inline constexpr std::uint32_t kRunCommand = 0;
inline constexpr std::uint32_t kSubscribe = 2;
inline constexpr std::uint32_t kGetTree = 4;
inline constexpr std::uint32_t kWindowEvent = 0x80000003;

}  // namespace brantwell::bench
