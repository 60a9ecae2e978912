/*
 * Checks the escaping against a table of inputs and exact outputs, then checks the escape table
 * itself. The first two tests call the append functions on a string that already holds text, so an
 * overwrite would show as well as a wrong escape. The last one runs the generator script and
 * compares its output with the checked-in source, which needs the Unicode data installed and is
 * skipped without it.
 */
#include "text/debug_form.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace brantwell {
namespace {

using namespace std::string_view_literals;

struct Case {
  std::string_view name;
  // nullopt and an empty view are different inputs: the first gives None, the second Some("").
  std::optional<std::string_view> input;
  std::string_view expected;
};

TEST(DebugForm, Cases) {
  const Case cases[] = {
      {"absent", std::nullopt, "None"},
      {"empty", ""sv, R"(Some(""))"},
      {"plain ascii", "Terminal - bash"sv, R"(Some("Terminal - bash"))"},
      {"quotes and backslash", R"(say "hi", it's a\b)"sv, R"(Some("say \"hi\", it\'s a\\b"))"},
      {"tab, carriage return, line feed", "a\tb\rc\nd"sv, R"(Some("a\tb\rc\nd"))"},
      {"nul, escape, delete", "\0\x1B\x7F"sv, R"(Some("\u{0}\u{1b}\u{7f}"))"},
      {"combining acute after a letter", "e\u0301"sv, R"(Some("e\u{301}"))"},
      {"printable non-ascii", "é 日本語 🎉"sv, R"(Some("é 日本語 🎉"))"},
      {"zero width space (Cf)", "a\u200Bb"sv, R"(Some("a\u{200b}b"))"},
      {"no-break space (Zs), then the printable U+00A1", "\u00A0\u00A1"sv,
       "Some(\"\\u{a0}\u00A1\")"},
      {"private use, unassigned, the last code point", "\uE000\u0378\U0010FFFF"sv,
       R"(Some("\u{e000}\u{378}\u{10ffff}"))"},
      {"ill-formed bytes as U+FFFD",
       "a\xFF"
       "b\xE2\x82"sv,
       "Some(\"a\uFFFDb\uFFFD\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "name=";
    append_debug_form(out, c.input);
    EXPECT_EQ(out, "name=" + std::string(c.expected));
  }
}

// A socket path in a failure's message: quoted and escaped as a name is, and
// appended after what the message already holds.
TEST(Quoted, EscapesAsTheDebugFormWithoutSome) {
  std::string out = "socket ";
  append_quoted(out, "/run/i3 \"x\"\n\0"sv);
  EXPECT_EQ(out, R"(socket "/run/i3 \"x\"\n\u{0}")");
}

// Binary mode keeps the bytes as they are for an exact comparison. A file that cannot be opened
// reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DebugForm, TableIsWhatItsGeneratorWrites) {
  if (!std::filesystem::exists("/usr/share/unicode/UnicodeData.txt")) {
    GTEST_SKIP() << "the Unicode Character Database (unicode-data) is not installed";
  }
  const std::filesystem::path source = BRANTWELL_SOURCE_DIR;
  const std::string command = (source / "scripts/generate-escape-table").string();
  FILE* generator = popen(command.c_str(), "r");
  ASSERT_NE(generator, nullptr);
  std::string generated;
  char chunk[4096];
  while (const std::size_t n = fread(chunk, 1, sizeof chunk, generator)) generated.append(chunk, n);
  // Checked before the comparison, so that a generator that failed halfway is reported as such and
  // not as a stale table.
  ASSERT_EQ(pclose(generator), 0);
  // Compared as a whole, not with EXPECT_EQ, so that a failure does not print
  // the table twice.
  EXPECT_TRUE(generated == read_file(source / "src/text/escaped_code_points.cpp"))
      << "the table is stale: run scripts/generate-escape-table > src/text/escaped_code_points.cpp";
}

}  // namespace
}  // namespace brantwell
