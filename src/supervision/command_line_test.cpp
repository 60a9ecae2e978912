// command_line_test.cpp: tests of --help, --version and ignored arguments.
#include "supervision/command_line.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

struct ArgumentsCase {
  const char* name;
  /// The arguments after the program's name.
  std::vector<const char*> arguments;
  /// What is printed: the usage text, the version line, or nothing (a run).
  enum { Usage, Version, Run } answer;
};

TEST(RequestedText, OnlyAFirstArgumentOfHelpOrVersionIsAnswered) {
  const ArgumentsCase cases[] = {
      {"no arguments", {}, ArgumentsCase::Run},
      {"--help", {"--help"}, ArgumentsCase::Usage},
      {"--version", {"--version"}, ArgumentsCase::Version},
      {"--help, then more", {"--help", "--version", "x"}, ArgumentsCase::Usage},
      {"--version, then --help", {"--version", "--help"}, ArgumentsCase::Version},
      {"--help after another argument", {"x", "--help"}, ArgumentsCase::Run},
      {"short forms are not read", {"-h"}, ArgumentsCase::Run},
      {"-V", {"-V"}, ArgumentsCase::Run},
      {"a longer word", {"--helpme"}, ArgumentsCase::Run},
      {"a prefix", {"--vers"}, ArgumentsCase::Run},
      {"with a value", {"--help=all"}, ArgumentsCase::Run},
      {"an empty argument", {""}, ArgumentsCase::Run},
  };
  for (const ArgumentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv = {"brantwell"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    argv.push_back(nullptr);
    const std::optional<std::string> text =
        requested_text(static_cast<int>(argv.size() - 1), argv.data(), "1.2.3");
    switch (c.answer) {
      case ArgumentsCase::Run: EXPECT_EQ(text, std::nullopt); break;
      case ArgumentsCase::Version: EXPECT_EQ(text, "brantwell 1.2.3\n"); break;
      case ArgumentsCase::Usage:
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->starts_with("Usage: brantwell [--help | --version]\n")) << *text;
        EXPECT_TRUE(text->ends_with("man brantwell\n")) << *text;
        break;
    }
  }
}

// A program started with no arguments at all, not even its name, runs.
TEST(RequestedText, AnEmptyArgumentVectorRuns) {
  const char* argv[] = {nullptr};
  EXPECT_EQ(requested_text(0, argv, "1.2.3"), std::nullopt);
}

// The usage text names what a person needs to start it and to look further:
// both configuration lines, the log variable and the manual page.
TEST(RequestedText, TheUsageNamesTheConfigurationLinesTheLogAndTheManual) {
  const char* argv[] = {"brantwell", "--help", nullptr};
  const std::optional<std::string> text = requested_text(2, argv, "1.2.3");
  ASSERT_TRUE(text.has_value());
  for (const char* part : {"exec_always --no-startup-id brantwell\n", "exec brantwell\n",
                           "BRANTWELL_LOG=debug", "man brantwell"}) {
    EXPECT_NE(text->find(part), std::string::npos) << part;
  }
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
  }
}

}  // namespace
}  // namespace brantwell
