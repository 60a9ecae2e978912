// The log specification parser: a list parses as its parts do one by one,
// ordered by the length of their names, longest first, parts of equal length
// in the order written.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_targets.hpp"
#include "logging/log_spec.hpp"
#include "text/utf8.hpp"

namespace brantwell::fuzzing {
namespace {

using logging::LogSpec;
using logging::ModuleFilter;

/// The length of the name of `filter`; 0 for none.
std::size_t name_length(const ModuleFilter& filter) {
  return filter.name ? filter.name->size() : 0;
}

/// The filters of the parts between the commas of `value`, parsed one at a time.
LogSpec filters_of_each_part(std::string_view value) {
  LogSpec filters;
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const LogSpec part = logging::parse_log_spec(value.substr(start, comma - start));
    require(part.size() <= 1, "a part without commas that gives more than one filter");
    filters.insert(filters.end(), part.begin(), part.end());
    start = comma + 1;
  }
  return filters;
}

}  // namespace

void fuzz_log_spec(std::string_view input) {
  const std::string value(input);
  if (!is_valid_utf8(input)) {
    if (value.find('\0') == std::string::npos) {
      require(logging::read_log_spec(value.c_str()).empty(),
              "a filter out of a value that is not UTF-8");
    }
    return;
  }
  const LogSpec spec = logging::parse_log_spec(input);
  if (input.find('/') != std::string_view::npos) {
    require(spec.empty(), "a filter out of a value with a slash");
    return;
  }
  for (const ModuleFilter& filter : spec) {
    require(!filter.name || (!contains_white_space(*filter.name) &&
                             filter.name->find_first_of(",=") == std::string::npos),
            "a name with white space, a comma or an equals sign");
  }
  require(std::ranges::is_sorted(spec, std::ranges::greater{}, name_length),
          "not longest name first");
  LogSpec expected = filters_of_each_part(input);
  std::ranges::stable_sort(expected, std::ranges::greater{}, name_length);
  require(spec == expected, "other filters, or another order, than its parts give one by one");
}

}  // namespace brantwell::fuzzing
