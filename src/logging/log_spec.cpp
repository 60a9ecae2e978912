// log_spec.cpp: parsing a log specification, and the filter that decides a record.
#include "logging/log_spec.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "text/utf8.hpp"

namespace brantwell::logging {
namespace {

/// The level named by `text`, ignoring case. The names are ASCII, and no other
/// character lower-cases to one of their letters, so ASCII folding suffices.
std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames{{
      {"off", LevelFilter::Off},
      {"error", LevelFilter::Error},
      {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info},
      {"debug", LevelFilter::Debug},
      {"trace", LevelFilter::Trace},
  }};
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (const auto& [name, level] : kNames) {
    // Only `text` is folded, and the lengths must agree, so "warning" does not match "warn".
    if (std::ranges::equal(text, name, {}, lower)) return level;
  }
  return std::nullopt;
}

/// The filter written as one trimmed, non-empty part between commas:
/// "level", "name", "name=" or "name=level"; nothing when it is malformed.
std::optional<ModuleFilter> parse_part(std::string_view part) {
  const std::size_t equals = part.find('=');
  if (equals == std::string_view::npos) {
    if (contains_white_space(part)) return std::nullopt;
    if (const auto level = parse_level_filter(part)) return ModuleFilter{std::nullopt, *level};
    // A lone word that names no level is taken as a target prefix, so "verbose" admits TRACE for
    // targets starting with it.
    return ModuleFilter{std::string(part), LevelFilter::Trace};
  }
  const std::string_view after = part.substr(equals + 1);
  if (after.find('=') != std::string_view::npos) return std::nullopt;
  const std::string_view name = trim_white_space(part.substr(0, equals));
  const std::string_view level_name = trim_white_space(after);
  if (contains_white_space(name)) return std::nullopt;
  if (level_name.empty()) return ModuleFilter{std::string(name), LevelFilter::Trace};
  if (const auto level = parse_level_filter(level_name))
    return ModuleFilter{std::string(name), *level};
  return std::nullopt;
}

}  // namespace

LogSpec parse_log_spec(std::string_view value) {
  LogSpec spec;
  if (value.find('/') != std::string_view::npos) return spec;
  for (std::size_t start = 0;;) {
    const std::size_t comma = value.find(',', start);
    // For the last part `comma` is npos, and substr cuts the oversized count at the end of the
    // value.
    const std::string_view part = trim_white_space(value.substr(start, comma - start));
    if (!part.empty()) {
      if (auto filter = parse_part(part)) spec.push_back(std::move(*filter));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The sort must be stable because the first match decides: in "info,debug" both keys are 0, so
  // info stays first and DEBUG records are refused.
  std::ranges::stable_sort(spec, std::ranges::greater{},
                           [](const ModuleFilter& f) { return f.name ? f.name->size() : 0; });
  return spec;
}

LogSpec read_log_spec(const char* value) {
  // A null pointer must be caught here, before it is turned into a string_view.
  if (value == nullptr || !is_valid_utf8(value)) return {};
  return parse_log_spec(value);
}

LevelFilter max_level(const LogSpec& spec) {
  LevelFilter most = LevelFilter::Off;
  for (const ModuleFilter& filter : spec) most = std::max(most, filter.level);
  return most;
}

bool is_written(const LogSpec& spec, Level level, std::string_view target) {
  for (const ModuleFilter& filter : spec) {
    if (!filter.name || target.starts_with(*filter.name)) return admits(filter.level, level);
  }
  return false;
}

}  // namespace brantwell::logging
