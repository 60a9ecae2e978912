// log_spec_test.cpp: tests of the log specification: parsing, ordering and which records pass.
#include "logging/log_spec.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brantwell::logging {
namespace {

// One value of the variable with the maximum level and the three decisions expected from it.
struct SpecCase {
  /// The variable's value; nothing for an unset variable.
  std::optional<std::string> value;
  LevelFilter max;
  bool program_debug;  // DEBUG record of target "brantwell"
  bool other_debug;    // DEBUG record of target "framed_reader"
  bool other_trace;    // TRACE record of target "framed_reader"
};

TEST(LogSpec, DecidesWhichRecordsAreWritten) {
  using enum LevelFilter;
  // Rows that differ only in order show the sorting: "brantwell=off,debug" and its reverse agree
  // because the longer name goes first, while in "info,debug" both lengths are 0, so the first
  // written decides. An unknown word alone, such as "verbose", is a target name at Trace, but
  // after "=" it makes the part malformed.
  const SpecCase cases[] = {
      {std::nullopt, Off, false, false, false},
      {"", Off, false, false, false},
      {"debug", Debug, true, true, false},
      {"Debug", Debug, true, true, false},
      {"DEBUG", Debug, true, true, false},
      {"info", Info, false, false, false},
      {"trace", Trace, true, true, true},
      {"off", Off, false, false, false},
      {"brantwell = debug", Debug, true, false, false},
      {" \u00A0brantwell=debug\u3000, framed_reader\t", Trace, true, true, true},
      {"brantwell", Trace, true, false, false},
      {"brantwell=", Trace, true, false, false},
      {"brant=debug", Debug, true, false, false},
      {"brantwell_extra=debug", Debug, false, false, false},
      {"debug,brantwell=off", Debug, false, true, false},
      {"brantwell=off,debug", Debug, false, true, false},
      {"info,debug", Debug, false, false, false},
      {"brantwell=info,brantwell=debug", Debug, false, false, false},
      {"framed=trace,brantwell=info,debug", Trace, false, true, true},
      {"=debug", Debug, true, true, false},
      {"=", Trace, true, true, true},
      {",, ,", Off, false, false, false},
      {"debug/x", Off, false, false, false},
      {"debug/", Off, false, false, false},
      {"brantwell=debug,/", Off, false, false, false},
      {"brantwell=verbose", Off, false, false, false},
      {"brantwell=3", Off, false, false, false},
      {"brantwell=warning", Off, false, false, false},
      {"my mod=debug", Off, false, false, false},
      {"my\u00A0mod", Off, false, false, false},
      {"a=b=c", Off, false, false, false},
      {"a=b=c,brantwell=debug", Debug, true, false, false},
      {"brantwell=de bug", Off, false, false, false},
      {"verbose", Trace, false, false, false},
      {"debug\xFF", Off, false, false, false},
      {"brantwell=debug,\xC0\xAF", Off, false, false, false},
      {"\xED\xA0\x80", Off, false, false, false},
  };
  for (const SpecCase& c : cases) {
    // Names the failing row, and tells an unset variable from an empty one.
    SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "unset");
    const LogSpec spec = read_log_spec(c.value ? c.value->c_str() : nullptr);
    // The maximum counts every filter, even one that never decides: "info,debug" gives Debug
    // although DEBUG records are dropped.
    EXPECT_EQ(max_level(spec), c.max);
    EXPECT_EQ(is_written(spec, Level::Debug, "brantwell"), c.program_debug);
    EXPECT_EQ(is_written(spec, Level::Debug, "framed_reader"), c.other_debug);
    EXPECT_EQ(is_written(spec, Level::Trace, "framed_reader"), c.other_trace);
  }
}

TEST(LogSpec, SortsByNameLengthKeepingWrittenOrder) {
  // The lengths are 1, 0, 2, 3, 1, 0 and 0. "=off" has an empty name, which is a different value
  // from no name but sorts with the same length, so it stays between "debug" and "trace".
  const LogSpec spec = parse_log_spec("x=info,debug,ab,abc=warn,y=error,=off,trace");
  const LogSpec expected{
      {"abc", LevelFilter::Warn},         {"ab", LevelFilter::Trace},
      {"x", LevelFilter::Info},           {"y", LevelFilter::Error},
      {std::nullopt, LevelFilter::Debug}, {"", LevelFilter::Off},
      {std::nullopt, LevelFilter::Trace},
  };
  EXPECT_EQ(spec, expected);
}

TEST(LogSpec, KeepsNamesExactlyAsWritten) {
  // White space around the part and around "=" is trimmed and the level ignores case, but the name
  // keeps its capitals.
  const LogSpec spec = parse_log_spec(" Brantwell::Event_Reader = TRACE ");
  ASSERT_EQ(spec.size(), 1u);
  EXPECT_EQ(spec[0], (ModuleFilter{"Brantwell::Event_Reader", LevelFilter::Trace}));
  // Prefixes are compared byte by byte, so the lower-case target matches no filter and even an
  // ERROR record is dropped.
  EXPECT_FALSE(is_written(spec, Level::Error, "brantwell::event_reader"));
  EXPECT_TRUE(is_written(spec, Level::Trace, "Brantwell::Event_Reader"));
}

}  // namespace
}  // namespace brantwell::logging
