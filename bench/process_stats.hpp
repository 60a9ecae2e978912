#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace brantwell::bench {

/// What /proc/<pid>/status says about a process's memory and threads.
struct MemoryStatus {
  /// Resident now (VmRSS), in KiB.
  std::size_t resident_kib = 0;
  /// Resident at the peak so far (VmHWM), in KiB.
  std::size_t peak_kib = 0;
  /// Resident anonymous memory (RssAnon), in KiB.
  std::size_t anonymous_kib = 0;
  /// Resident pages mapped from files (RssFile), in KiB.
  std::size_t file_kib = 0;
  std::size_t threads = 0;
};

/// The unique set size of `pid` in KiB: its private pages, clean and dirty
/// (Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup).
std::size_t unique_kib(pid_t pid);

/// The memory status of `pid`; throws when it cannot be read.
MemoryStatus memory_status(pid_t pid);

/// The CPU time `pid` has used so far, user and system, in clock ticks
/// (utime + stime of /proc/<pid>/stat), all threads together.
std::uint64_t cpu_ticks(pid_t pid);

/// The time the threads of `pid` have spent on a CPU so far, in nanoseconds:
/// the first field of each /proc/<pid>/task/<tid>/schedstat, summed. Unlike
/// `cpu_ticks` it is not rounded to a clock tick (10 ms), which is as much as
/// a few hundred focus events cost.
std::uint64_t cpu_nanoseconds(pid_t pid);

/// The resident KiB of each mapping of `pid` from /proc/<pid>/smaps, those of
/// one file or of one kind ([heap], [stack], anonymous) summed, largest first.
std::vector<std::pair<std::string, std::size_t>> resident_by_mapping(pid_t pid);

}  // namespace brantwell::bench
