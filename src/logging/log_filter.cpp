/*
 * Returns at the first matching filter, so the longest-name-first order of LogSpec makes longer
 * prefixes win.
 */
#include "logging/log_filter.hpp"

namespace brantwell::logging {

bool is_written(const LogSpec& spec, Level level, std::string_view target) {
  for (const ModuleFilter& filter : spec) {
    if (!filter.name || target.starts_with(*filter.name)) return admits(filter.level, level);
  }
  return false;
}

}  // namespace brantwell::logging
