#include "process_stats.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace brantwell::bench {
namespace {

std::ifstream open_proc(pid_t pid, const char* file) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return in;
}

/// Reads the number of a line "Key:   1234 kB" into `value` when the line is `key`'s.
bool read_field(const std::string& line, const char* key, std::size_t& value) {
  const std::string prefix = std::string(key) + ":";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  value = std::stoul(line.substr(prefix.size()));
  return true;
}

}  // namespace

MemoryStatus memory_status(pid_t pid) {
  std::ifstream in = open_proc(pid, "status");
  MemoryStatus status;
  for (std::string line; std::getline(in, line);) {
    read_field(line, "VmRSS", status.resident_kib) || read_field(line, "VmHWM", status.peak_kib) ||
        read_field(line, "RssAnon", status.anonymous_kib) ||
        read_field(line, "RssFile", status.file_kib) || read_field(line, "Threads", status.threads);
  }
  return status;
}

std::size_t unique_kib(pid_t pid) {
  std::ifstream in = open_proc(pid, "smaps_rollup");
  std::size_t clean = 0;
  std::size_t dirty = 0;
  for (std::string line; std::getline(in, line);) {
    read_field(line, "Private_Clean", clean) || read_field(line, "Private_Dirty", dirty);
  }
  return clean + dirty;
}

std::uint64_t cpu_ticks(pid_t pid) {
  std::ifstream in = open_proc(pid, "stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields after it
  // start with the third, the state, so utime (14th) and stime (15th) are
  // the 12th and 13th from there.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skipped;
  for (int i = 0; i < 11; ++i) fields >> skipped;
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  fields >> user >> system;
  if (!fields) throw std::runtime_error("cannot parse /proc/" + std::to_string(pid) + "/stat");
  return user + system;
}

std::uint64_t cpu_nanoseconds(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::uint64_t sum = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "schedstat");
    std::uint64_t on_cpu = 0;
    // A thread that has just exited has no file any more; its time is lost
    // either way.
    if (in >> on_cpu) sum += on_cpu;
  }
  return sum;
}

std::vector<std::pair<std::string, std::size_t>> resident_by_mapping(pid_t pid) {
  std::ifstream in = open_proc(pid, "smaps");
  std::map<std::string, std::size_t> sums;
  std::string current;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "Rss:") {
      std::size_t kib = 0;
      words >> kib;
      sums[current] += kib;
      continue;
    }
    if (first.empty() || first.back() == ':') continue;
    // A mapping's header: "start-end perms offset device inode [path]".
    std::string perms, offset, device, inode, path;
    words >> perms >> offset >> device >> inode;
    std::getline(words >> std::ws, path);
    current = path.empty() ? "[anonymous]" : path;
  }
  std::vector<std::pair<std::string, std::size_t>> sorted(sums.begin(), sums.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

}  // namespace brantwell::bench
