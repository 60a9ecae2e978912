#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_window_manager.hpp"
#include "program_process.hpp"

namespace brantwell::testing {
namespace {

struct AnswerCase {
  const char* argument;
  /// How standard output begins and ends.
  std::string begins, ends;
};

// --help and --version print on standard output and exit with 0 before
// anything else happens: the window manager in I3SOCK sees no connection,
// and no i3 is on PATH for a discovery.
TEST(HelpAndVersion, PrintAndExitWithoutConnecting) {
  const AnswerCase cases[] = {
      {"--help", "Usage: brantwell [--help | --version]\n", "man brantwell\n"},
      {"--version", "brantwell " BRANTWELL_VERSION "\n", "brantwell " BRANTWELL_VERSION "\n"},
  };
  char pattern[] = "/tmp/brantwell-no-i3-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string empty = pattern;
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.argument);
    FakeWindowManager wm;
    ProgramProcess program(program_path(),
                           {"I3SOCK=" + wm.socket_path(), "PATH=" + empty, "BRANTWELL_LOG=debug"},
                           {c.argument, "--unread"});
    const ProgramExit exit = program.wait();
    ASSERT_FALSE(exit.timed_out);
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_TRUE(exit.standard_output.starts_with(c.begins)) << exit.standard_output;
    EXPECT_TRUE(exit.standard_output.ends_with(c.ends)) << exit.standard_output;
    EXPECT_EQ(exit.standard_error, "");
    EXPECT_EQ(wm.connection_count(), 0u);
  }
  ::rmdir(empty.c_str());
}

}  // namespace
}  // namespace brantwell::testing
