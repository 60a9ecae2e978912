// CPU per focus event on a real i3: brantwell next to a one-thread blocking
// client with simdjson's DOM, the same client with brantwell's strict decoder,
// a one-coroutine client on Asio's sockets with that decoder, and a Python
// script with i3ipc, all doing the same job on one private i3 under Xvfb, so
// that every event reaches all of them at once. Two floors run beside them:
// a client that makes the same messages and reads every reply without
// looking at it (I/O only), and one that also runs simdjson's first stage
// over each tree, which any validating decode must. Then brantwell, the DOM
// client, the strict client and the Asio client each run alone on that i3
// for the time from a focus event to its command: every client reaches i3
// through a timing relay, which sees them as i3 does (alone, so that none
// waits while i3 writes the others' trees). The strict and Asio clients
// there tell how much of a difference in that time is the decoder's and how
// much Asio's event loop's.
//
// Usage: real_i3 [WINDOWS]   (default 40, spread over four workspaces)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "child_process.hpp"
#include "i3_connection.hpp"
#include "i3_session.hpp"
#include "percentiles.hpp"
#include "process_stats.hpp"
#include "timing_relay.hpp"

namespace {

using brantwell::bench::cpu_nanoseconds;
using brantwell::bench::TimingRelay;
using brantwell::testing::ChildProcess;
using brantwell::testing::I3Session;
using brantwell::testing::TemporaryDirectory;
using namespace std::chrono_literals;

constexpr std::size_t kWorkspaces = 4;
constexpr std::size_t kDefaultWindows = 40;
constexpr std::size_t kEvents = 1500;
/// Time for every client, and the relay between them and i3, to have
/// answered one focus event before the next, so that none of them is handed
/// several events in one read, at up to `kPlainWindows` windows. Larger
/// trees take i3 longer to write, seven per event, one after the other.
constexpr auto kPace = 5ms;
constexpr std::size_t kPlainWindows = 40;
/// Time for the clients to start and subscribe, and to finish what is queued.
constexpr auto kSettle = 2s;
/// Focus events for each client's latency, run alone, at kPace per
/// kPlainWindows windows, in kLatencyRounds turns of each client so that a
/// change in the machine's load falls on all of them alike.
constexpr std::size_t kLatencyEvents = 1000;
constexpr std::size_t kLatencyRounds = 4;
/// Time for a client alone to start and subscribe, and to finish its last
/// command.
constexpr auto kSettleAlone = 500ms;
/// Every process that answers the events: brantwell and the six clients.
constexpr std::size_t kClients = 7;
/// The most brantwell's CPU per event may be as a multiple of the strict
/// client's.
constexpr double kMostToStrict = 1.1;
/// From this many windows on, brantwell must spend at most 1/kFewerThanPython
/// of the Python script's CPU per event.
constexpr std::size_t kPythonWindows = 40;
constexpr double kFewerThanPython = 8.0;

/// The most brantwell's CPU per event may be as a multiple of the DOM
/// client's with `windows` windows: the larger the tree, the more the
/// strict decoder's single pass must save.
double most_to_dom(std::size_t windows) {
  if (windows < 40) return 1.0;
  if (windows < 200) return 0.9;
  return 0.8;
}

/// One process whose CPU time is compared.
struct Contender {
  const char* name;
  pid_t pid;
  std::uint64_t nanoseconds_before = 0;
  double microseconds_per_event = 0;
  /// Its commands before the timed run.
  std::size_t commands_before = 0;
};

/// Every RUN_COMMAND the relay has passed on so far, from all clients.
std::size_t commands_so_far(const TimingRelay& relay) {
  std::size_t commands = 0;
  for (const auto& [pid, timing] : relay.clients()) commands += timing.commands;
  return commands;
}

/// Waits until the relay has passed on no further command for `pause`: the
/// slowest client may still be catching up.
void wait_for_quiet(const TimingRelay& relay, std::chrono::milliseconds pause) {
  for (std::size_t seen = 0, now = commands_so_far(relay); now != seen;
       now = commands_so_far(relay)) {
    seen = now;
    std::this_thread::sleep_for(pause);
  }
}

/// The whole of the file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Moves the focus to each window in turn, `count` times in all, one every
/// `pace`.
void drive_focus(I3Session& session, const std::vector<std::uint64_t>& windows, std::size_t count,
                 std::chrono::milliseconds pace) {
  for (std::size_t i = 0; i < count; ++i) {
    session.run("[con_id=" + std::to_string(windows[i % windows.size()]) + "] focus");
    session.discard_events();
    std::this_thread::sleep_for(pace);
  }
}

/// A client's times, alone on i3: from each focus event to its command, and
/// that time's parts on the client's side (see ClientTiming).
struct LatencySamples {
  std::vector<std::chrono::nanoseconds> whole;
  std::vector<std::chrono::nanoseconds> to_request;
  std::vector<std::chrono::nanoseconds> after_reply;
};

/// Adds to `samples` the elements of `all` from `from` on.
void append_from(std::vector<std::chrono::nanoseconds>& samples,
                 const std::vector<std::chrono::nanoseconds>& all, std::size_t from) {
  if (all.size() > from)
    samples.insert(samples.end(), all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

/// Starts `program` alone with `environment`, drives `count` focus events
/// one every `pace`, and adds its times to `samples`.
void time_alone(I3Session& session, TimingRelay& relay, const std::vector<std::uint64_t>& windows,
                const std::string& program, const std::vector<std::string>& environment,
                const std::string& log, std::size_t count, std::chrono::milliseconds pace,
                LatencySamples& samples) {
  ChildProcess process({program}, environment, log);
  std::this_thread::sleep_for(kSettleAlone);
  const auto timing_of = [&relay, pid = process.pid()] {
    const auto clients = relay.clients();
    const auto client = clients.find(pid);
    return client == clients.end() ? brantwell::bench::ClientTiming{} : client->second;
  };
  const brantwell::bench::ClientTiming before = timing_of();
  drive_focus(session, windows, count, pace);
  wait_for_quiet(relay, kSettleAlone);
  const brantwell::bench::ClientTiming after = timing_of();
  append_from(samples.whole, after.latencies, before.latencies.size());
  append_from(samples.to_request, after.to_request, before.to_request.size());
  append_from(samples.after_reply, after.after_reply, before.after_reply.size());
}

int run(std::size_t window_count) {
  // Up to kPlainWindows, kEvents at kPace; above, the pace grows with the
  // square of the windows and the events become fewer, for a run of
  // about the same length.
  const long steps = static_cast<long>((window_count + kPlainWindows - 1) / kPlainWindows);
  const auto pace = kPace * steps * steps;
  const std::size_t events = kEvents / static_cast<std::size_t>(steps);
  I3Session session;
  std::vector<std::uint64_t> windows;
  for (std::size_t workspace = 1; workspace <= kWorkspaces; ++workspace) {
    session.run("workspace " + std::to_string(workspace));
    // The first workspaces take what does not divide evenly.
    const std::size_t here =
        window_count / kWorkspaces + (workspace <= window_count % kWorkspaces ? 1 : 0);
    for (std::size_t i = 0; i < here; ++i) {
      windows.push_back(session.open_window("window " + std::to_string(windows.size() + 1)));
    }
  }
  session.discard_events();

  TemporaryDirectory directory;
  TimingRelay relay(directory.path() + "/timing.sock", session.window_manager_socket());
  const auto environment =
      brantwell::testing::environment_with({"I3SOCK=" + relay.socket_path()}, {"BRANTWELL_LOG"});
  const std::string log = directory.path() + "/clients.log";
  std::vector<std::unique_ptr<ChildProcess>> processes;
  for (const char* program : {BRANTWELL_BINARY_PATH, DOM_CLIENT_PATH, STRICT_CLIENT_PATH,
                              ASIO_CLIENT_PATH, IO_CLIENT_PATH, FIRST_STAGE_CLIENT_PATH}) {
    processes.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{program}, environment, log));
  }
  processes.push_back(std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", I3IPC_CLIENT_PATH}, environment, log));
  std::this_thread::sleep_for(kSettle);

  // One round over every window first: each split container is made once,
  // after which the tree keeps its shape.
  drive_focus(session, windows, windows.size(), pace);
  std::this_thread::sleep_for(kSettle);
  const std::size_t tree_bytes = brantwell::testing::I3Connection(session.socket_path())
                                     .request(brantwell::MessageType::GET_TREE)
                                     .size();

  std::vector<Contender> contenders = {
      {"brantwell", processes[0]->pid()},
      {"DOM client (one thread, blocking)", processes[1]->pid()},
      {"strict client (one thread, blocking)", processes[2]->pid()},
      {"Asio client (one coroutine, one thread)", processes[3]->pid()},
      {"floor: I/O only, replies dropped unread", processes[4]->pid()},
      {"floor: simdjson's first stage only", processes[5]->pid()},
      {"Python i3ipc script", processes[6]->pid()},
      {"i3 itself, serving them all", session.i3_pid()},
  };
  const auto timings_before = relay.clients();
  for (Contender& contender : contenders) {
    contender.nanoseconds_before = cpu_nanoseconds(contender.pid);
    if (const auto timing = timings_before.find(contender.pid); timing != timings_before.end()) {
      contender.commands_before = timing->second.commands;
    }
  }
  drive_focus(session, windows, events, pace);
  wait_for_quiet(relay, kSettle);

  // contenders[i] is processes[i] for every process this benchmark started.
  for (std::size_t i = 0; i < processes.size(); ++i) {
    if (processes[i]->running()) continue;
    std::fprintf(stderr, "real_i3: %s ended before the run was over; the clients wrote:\n%s",
                 contenders[i].name, read_file(log).c_str());
    return 1;
  }
  for (Contender& contender : contenders) {
    const std::uint64_t spent = cpu_nanoseconds(contender.pid) - contender.nanoseconds_before;
    contender.microseconds_per_event = static_cast<double>(spent) / 1e3 / events;
  }
  const auto timings = relay.clients();
  const brantwell::bench::MemoryStatus status =
      brantwell::bench::memory_status(processes[0]->pid());
  processes.clear();

  const auto latency_pace = kPace * steps;
  /// A client timed alone on i3. The target compares the first two; the
  /// other two place a difference between them.
  struct TimedAlone {
    const char* program;
    const char* name;
    LatencySamples samples;
  };
  std::vector<TimedAlone> alone = {{BRANTWELL_BINARY_PATH, contenders[0].name, {}},
                                   {DOM_CLIENT_PATH, contenders[1].name, {}},
                                   {STRICT_CLIENT_PATH, contenders[2].name, {}},
                                   {ASIO_CLIENT_PATH, contenders[3].name, {}}};
  for (std::size_t round = 0; round < kLatencyRounds; ++round) {
    for (TimedAlone& client : alone) {
      time_alone(session, relay, windows, client.program, environment, log,
                 kLatencyEvents / kLatencyRounds, latency_pace, client.samples);
    }
  }
  const auto percentiles_of = [](const std::vector<std::chrono::nanoseconds>& samples) {
    return samples.empty() ? std::nullopt
                           : std::optional(brantwell::bench::percentiles_in_microseconds(samples));
  };
  const auto own_latency = percentiles_of(alone[0].samples.whole);
  const auto dom_latency = percentiles_of(alone[1].samples.whole);
  relay.stop();

  std::printf(
      "i3 with %zu windows on %zu workspaces, a %zu-byte tree; %zu focus events, one every "
      "%lld ms or more;\nCPU time from /proc/PID/task/*/schedstat per focus event, "
      "brantwell with %zu threads:\n\n",
      windows.size(), kWorkspaces, tree_bytes, events, static_cast<long long>(pace.count()),
      status.threads);
  const Contender& own = contenders[0];
  const Contender& dom = contenders[1];
  const Contender& strict = contenders[2];
  const Contender& python = contenders[6];
  const double tree_kilobytes = static_cast<double>(tree_bytes) / 1024;
  // Every client must have answered every event of the timed run, each once.
  std::size_t splits = 0;
  bool answered = true;
  for (std::size_t i = 0; i < kClients; ++i) {
    const auto timing = timings.find(contenders[i].pid);
    const std::size_t commands =
        timing == timings.end() ? 0 : timing->second.commands - contenders[i].commands_before;
    splits += commands;
    answered = answered && commands == events;
  }

  std::printf("%-44s %10s %11s %7s %12s\n", "client", "µs/event", "µs/KB tree", "× DOM",
              "brantwell ×");
  for (const Contender& contender : contenders) {
    std::printf("%-44s %10.1f %11.2f %7.2f %12.2f\n", contender.name,
                contender.microseconds_per_event, contender.microseconds_per_event / tree_kilobytes,
                contender.microseconds_per_event / dom.microseconds_per_event,
                own.microseconds_per_event / contender.microseconds_per_event);
  }
  std::printf("\ni3 received %zu commands; every client answering every event makes %zu\n", splits,
              kClients * events);

  std::printf(
      "\nFrom a focus event handed to the client to its command read, as i3 sees them, each "
      "alone on i3,\n%zu focus events one every %lld ms, in %zu turns of each; then the "
      "client's own parts of it,\nfrom the event to its tree request and from the whole reply "
      "to the command:\n\n%-44s %10s %10s %16s %16s\n",
      kLatencyEvents, static_cast<long long>(latency_pace.count()), kLatencyRounds, "client",
      "median µs", "p99 µs", "to request µs", "after reply µs");
  for (const TimedAlone& client : alone) {
    const auto latency = percentiles_of(client.samples.whole);
    if (!latency) {
      std::printf("%-44s %10s %10s\n", client.name, "none", "none");
      continue;
    }
    std::printf("%-44s %10.0f %10.0f", client.name, latency->median, latency->p99);
    // The parts as median (p99).
    for (const auto* part : {&client.samples.to_request, &client.samples.after_reply}) {
      if (const auto split = percentiles_of(*part)) {
        std::printf(" %7.0f (%6.0f)", split->median, split->p99);
      } else {
        std::printf(" %16s", "none");
      }
    }
    std::printf("\n");
  }
  std::printf("\n");

  const double to_dom = own.microseconds_per_event / dom.microseconds_per_event;
  const double to_strict = own.microseconds_per_event / strict.microseconds_per_event;
  const double python_to_own = python.microseconds_per_event / own.microseconds_per_event;
  const bool python_met = window_count < kPythonWindows || python_to_own >= kFewerThanPython;
  const bool latency_met = own_latency && dom_latency &&
                           own_latency->median <= dom_latency->median &&
                           own_latency->p99 <= dom_latency->p99;
  const bool met = answered && to_dom <= most_to_dom(window_count) && to_strict <= kMostToStrict &&
                   python_met && latency_met;
  std::printf(
      "brantwell / DOM client %.2f, target <= %.1f; brantwell / strict client %.2f, "
      "target <= %.1f;\nPython script / brantwell %.1f, target >= %.0f from %zu windows on; "
      "latency (median and p99) no more than the DOM client's: %s;\n"
      "every client answered every event: %s\nTargets: %s\n",
      to_dom, most_to_dom(window_count), to_strict, kMostToStrict, python_to_own, kFewerThanPython,
      kPythonWindows, latency_met ? "yes" : "NO", answered ? "yes" : "NO",
      met ? "all met" : "some MISSED");
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t window_count = kDefaultWindows;
  if (argc > 1) {
    char* end = nullptr;
    window_count = std::strtoul(argv[1], &end, 10);
    if (*end != '\0' || window_count == 0) {
      std::fprintf(stderr, "usage: real_i3 [WINDOWS]   (a positive number, default %zu)\n",
                   kDefaultWindows);
      return 2;
    }
  }
  try {
    return run(window_count);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "real_i3: %s\n", error.what());
    return 2;
  }
}
