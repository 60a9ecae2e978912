// The built program against the fake window manager: the time from a focus
// event to its command next to a minimal one-thread client doing the same
// exchanges, resident memory when idle, at the peak and after many events,
// the memory given back after a huge tree, and the CPU time it spends while
// idle.

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "benchmark_trees.hpp"
#include "fake_window_manager.hpp"
#include "floor_client.hpp"
#include "focus_driver.hpp"
#include "message_types.hpp"
#include "percentiles.hpp"
#include "process_stats.hpp"
#include "program_process.hpp"

namespace {

using namespace brantwell::bench;
using brantwell::testing::FakeWindowManager;
using brantwell::testing::ProgramProcess;
using namespace std::chrono_literals;

/// One latency comparison: the tree, the events each client gets before
/// the measurement, the events measured, and the most brantwell's median may
/// be as a multiple of the floor's.
struct Phase {
  TreeSize size;
  std::size_t warm_up;
  std::size_t events;
  double most_ratio;
};
constexpr Phase kPhases[] = {
    {TreeSize::Small, 50, 2000, 1.15},
    {TreeSize::Medium, 20, 1000, 1.05},
    {TreeSize::Large, 5, 200, 1.05},
};
/// The two clients take turns, so that both see the same state of the machine.
constexpr std::size_t kRounds = 10;

constexpr auto kSettle = 1s;
constexpr auto kIdleSpan = 10s;
/// The most private memory (unique set size) when idle; resident memory is
/// reported beside it, mostly shared library pages.
constexpr std::size_t kIdleUniqueMostKib = 1024;
/// The most anonymous memory may grow from kGrowthFirst to kGrowthLast events.
constexpr std::size_t kGrowthMostKib = 150;
constexpr std::size_t kPeakTreeFactor = 4;
constexpr std::size_t kGrowthFirst = 1000;
constexpr std::size_t kGrowthLast = 100000;
constexpr std::size_t kBurst = 100;
constexpr std::size_t kLargestMappings = 8;
constexpr std::size_t kAfterHuge = 100;
constexpr std::size_t kAfterHugeMostKib = 1024;

/// Remembers whether every target was met.
class Targets {
 public:
  /// The outcome of a target, as printed.
  const char* check(bool met) {
    all_met_ = all_met_ && met;
    return met ? "met" : "MISSED";
  }
  bool all_met() const { return all_met_; }

 private:
  bool all_met_ = true;
};

/// A fake that answers SUBSCRIBE as i3 does and GET_TREE with `tree`.
std::unique_ptr<FakeWindowManager> window_manager(const std::string& tree) {
  auto fake = std::make_unique<FakeWindowManager>();
  fake->answer(kSubscribe, brantwell::testing::frame(kSubscribe, R"({"success":true})"));
  fake->answer(kGetTree, brantwell::testing::frame(kGetTree, tree));
  return fake;
}

/// Starts brantwell on `fake` and waits until it has opened its three connections.
std::unique_ptr<ProgramProcess> start_program(FakeWindowManager& fake) {
  auto program = std::make_unique<ProgramProcess>(
      BRANTWELL_BINARY_PATH, std::vector<std::string>{"I3SOCK=" + fake.socket_path()});
  const auto deadline = std::chrono::steady_clock::now() + brantwell::testing::kWaitBound;
  while (fake.connection_count() < 3) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("brantwell did not connect");
    std::this_thread::sleep_for(5ms);
  }
  return program;
}

/// Ends the program by closing the fake's connections, as i3 does on exit.
void stop_program(FakeWindowManager& fake, ProgramProcess& program) {
  fake.close_all();
  const auto exit = program.wait();
  if (exit.exit_code != 0) std::printf("warning: brantwell did not exit with status 0\n");
}

std::chrono::nanoseconds process_cpu_time(pid_t pid) {
  return std::chrono::nanoseconds(cpu_ticks(pid) * 1000000000 / ::sysconf(_SC_CLK_TCK));
}

double mib(std::size_t kib) { return static_cast<double>(kib) / 1024; }

void print_mappings(pid_t pid) {
  const auto mappings = resident_by_mapping(pid);
  for (std::size_t i = 0; i < mappings.size() && i < kLargestMappings; ++i) {
    std::printf("    %6zu KiB  %s\n", mappings[i].second, mappings[i].first.c_str());
  }
}

/// A client timed in a latency comparison.
struct Contender {
  FakeWindowManager& fake;
  FocusDriver& driver;
  std::function<std::chrono::nanoseconds()> cpu_time;
  std::vector<double> samples;
  std::chrono::nanoseconds cpu_used{};
};

/// Times `phase` on both contenders, taking turns.
void compare(const Phase& phase, const BenchmarkTree& tree, Contender& own, Contender& floor) {
  for (Contender* contender : {&own, &floor}) {
    contender->fake.answer(kGetTree, brantwell::testing::frame(kGetTree, tree.json));
    for (std::size_t i = 0; i < phase.warm_up; ++i) contender->driver.round_trip(tree.focus_event);
    contender->samples.clear();
    contender->cpu_used = {};
  }
  for (std::size_t round = 0; round < kRounds; ++round) {
    for (Contender* contender : {&own, &floor}) {
      const auto cpu_before = contender->cpu_time();
      for (std::size_t i = 0; i < phase.events / kRounds; ++i) {
        contender->samples.push_back(contender->driver.round_trip(tree.focus_event));
      }
      contender->cpu_used += contender->cpu_time() - cpu_before;
    }
  }
}

double cpu_per_event(const Contender& contender) {
  return std::chrono::duration<double, std::micro>(contender.cpu_used).count() /
         static_cast<double>(contender.samples.size());
}

/// Idle memory and CPU, then the latency comparisons and the peak, on one program.
void serve_all_sizes(const std::vector<BenchmarkTree>& trees, Targets& targets) {
  auto fake = window_manager(trees.front().json);
  auto program = start_program(*fake);
  const pid_t pid = program->pid();
  std::this_thread::sleep_for(kSettle);

  const MemoryStatus idle = memory_status(pid);
  std::printf("brantwell %s: %zu threads\n\n", BRANTWELL_BINARY_PATH, idle.threads);
  const std::size_t idle_unique = unique_kib(pid);
  std::printf(
      "Idle after start-up: unique set size %zu KiB = %.2f MiB, target <= %.0f MiB: %s;\n"
      "  VmRSS %zu KiB = %.2f MiB (anonymous %zu KiB, files %zu KiB)\n",
      idle_unique, mib(idle_unique), mib(kIdleUniqueMostKib),
      targets.check(idle_unique <= kIdleUniqueMostKib), idle.resident_kib, mib(idle.resident_kib),
      idle.anonymous_kib, idle.file_kib);
  std::printf("  largest resident mappings:\n");
  print_mappings(pid);

  const std::uint64_t ticks_before = cpu_ticks(pid);
  std::this_thread::sleep_for(kIdleSpan);
  const std::uint64_t idle_ticks = cpu_ticks(pid) - ticks_before;
  std::printf("CPU time over %lld idle seconds: %llu ticks; target 0: %s\n",
              static_cast<long long>(std::chrono::seconds(kIdleSpan).count()),
              static_cast<unsigned long long>(idle_ticks), targets.check(idle_ticks == 0));

  auto floor_fake = window_manager(trees.front().json);
  FloorClient floor_client(floor_fake->socket_path());
  FocusDriver own_driver(*fake);
  FocusDriver floor_driver(*floor_fake);
  Contender own{*fake, own_driver, [pid] { return process_cpu_time(pid); }, {}, {}};
  Contender floor{*floor_fake, floor_driver, [&] { return floor_client.cpu_time(); }, {}, {}};

  std::printf(
      "\nFrom writing a focus event to reading its command, microseconds, one event at a "
      "time;\nbrantwell next to the floor (one thread, blocking sockets, DOM parse), "
      "taking turns:\n");
  std::printf("%-7s %8s %6s %9s %9s %8s %9s %9s %8s %6s  %s\n", "tree", "bytes", "events", "median",
              "p99", "cpu/ev", "floor", "floor p99", "cpu/ev", "ratio", "target");
  for (const Phase& phase : kPhases) {
    const BenchmarkTree& tree = trees[static_cast<int>(phase.size)];
    compare(phase, tree, own, floor);
    const Percentiles mine = percentiles(own.samples);
    const Percentiles least = percentiles(floor.samples);
    const double ratio = mine.median / least.median;
    char text[16];
    std::snprintf(text, sizeof text, "<= %.2f: ", phase.most_ratio);
    const std::string target = text + std::string(targets.check(ratio <= phase.most_ratio));
    std::printf("%-7s %8zu %6zu %9.1f %9.1f %8.1f %9.1f %9.1f %8.1f %6.2f  %s\n", tree.name.c_str(),
                tree.json.size(), own.samples.size(), mine.median, mine.p99, cpu_per_event(own),
                least.median, least.p99, cpu_per_event(floor), ratio, target.c_str());
  }

  const BenchmarkTree& large = trees.back();
  const MemoryStatus served = memory_status(pid);
  const std::size_t peak_most = idle.resident_kib + kPeakTreeFactor * large.json.size() / 1024;
  std::printf(
      "\nPeak resident (VmHWM) after serving the large tree: %zu KiB = %.2f MiB; "
      "target <= idle + %zu x %zu bytes = %zu KiB: %s\n",
      served.peak_kib, mib(served.peak_kib), kPeakTreeFactor, large.json.size(), peak_most,
      targets.check(served.peak_kib <= peak_most));
  std::printf("  resident now %zu KiB (anonymous %zu KiB); largest resident mappings:\n",
              served.resident_kib, served.anonymous_kib);
  print_mappings(pid);
  stop_program(*fake, *program);
}

/// Resident memory after few and after many focus events, on a fresh program
/// so that the large tree's buffers do not hide what small ones leave behind.
void serve_many_events(const BenchmarkTree& small, Targets& targets) {
  auto fake = window_manager(small.json);
  auto program = start_program(*fake);
  FocusDriver driver(*fake);
  for (std::size_t sent = 0; sent < kGrowthFirst; sent += kBurst)
    driver.burst(small.focus_event, kBurst);
  std::this_thread::sleep_for(kSettle);
  const MemoryStatus first = memory_status(program->pid());

  const auto start = std::chrono::steady_clock::now();
  for (std::size_t sent = kGrowthFirst; sent < kGrowthLast; sent += kBurst) {
    driver.burst(small.focus_event, kBurst);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::this_thread::sleep_for(kSettle);
  const MemoryStatus last = memory_status(program->pid());

  const std::size_t growth =
      last.anonymous_kib > first.anonymous_kib ? last.anonymous_kib - first.anonymous_kib : 0;
  std::printf(
      "\nResident with the small tree after %zu focus events: %zu KiB (anonymous %zu KiB); "
      "after %zu: %zu KiB (anonymous %zu KiB);\n  anonymous growth %zu KiB, target <= %zu KiB: "
      "%s\n",
      kGrowthFirst, first.resident_kib, first.anonymous_kib, kGrowthLast, last.resident_kib,
      last.anonymous_kib, growth, kGrowthMostKib, targets.check(growth <= kGrowthMostKib));
  std::printf(
      "  the %zu events in between, in bursts of %zu, took %.1f s: %.0f events per second\n",
      kGrowthLast - kGrowthFirst, kBurst, took.count(),
      static_cast<double>(kGrowthLast - kGrowthFirst) / took.count());
  stop_program(*fake, *program);
}

/// Resident memory after one huge tree and then small ones, next to the idle
/// figure, on a fresh program: the huge reply's memory must be given back.
void serve_huge_then_small(const BenchmarkTree& huge, const BenchmarkTree& small,
                           Targets& targets) {
  auto fake = window_manager(huge.json);
  auto program = start_program(*fake);
  const pid_t pid = program->pid();
  std::this_thread::sleep_for(kSettle);
  const MemoryStatus idle = memory_status(pid);

  FocusDriver driver(*fake);
  driver.round_trip(huge.focus_event);
  fake->answer(kGetTree, brantwell::testing::frame(kGetTree, small.json));
  for (std::size_t i = 0; i < kAfterHuge; ++i) driver.round_trip(small.focus_event);
  std::this_thread::sleep_for(kSettle);
  const MemoryStatus after = memory_status(pid);

  const std::size_t most = idle.resident_kib + kAfterHugeMostKib;
  std::printf(
      "\nResident after one %.1f MB tree and %zu small ones: %zu KiB (anonymous %zu KiB; "
      "peak %zu KiB); idle before it %zu KiB; target <= idle + %zu KiB: %s\n",
      static_cast<double>(huge.json.size()) / 1e6, kAfterHuge, after.resident_kib,
      after.anonymous_kib, after.peak_kib, idle.resident_kib, kAfterHugeMostKib,
      targets.check(after.resident_kib <= most));
  std::printf("  largest resident mappings:\n");
  print_mappings(pid);
  stop_program(*fake, *program);
}

int run() {
  std::vector<BenchmarkTree> trees;
  for (const auto size : all_tree_sizes()) trees.push_back(benchmark_tree(size));
  Targets targets;
  serve_all_sizes(trees, targets);
  serve_many_events(trees.front(), targets);
  serve_huge_then_small(huge_benchmark_tree(), trees.front(), targets);
  std::printf("\nTargets: %s\n", targets.all_met() ? "all met" : "some MISSED");
  return targets.all_met() ? 0 : 1;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "e2e: %s\n", error.what());
    return 2;
  }
}
