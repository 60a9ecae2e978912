#include "ipc/socket_path.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scoped_variable.hpp"

namespace brantwell {
namespace {

/// Puts a directory holding a scripted `i3` first on PATH.
class SocketPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brantwell-socket-path-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    const char* path = std::getenv("PATH");
    path_.set(directory_ + ":" + (path ? path : "/usr/bin:/bin"));
    socket_.set(std::nullopt);
    sway_socket_.set(std::nullopt);
  }
  void TearDown() override {
    unlink((directory_ + "/i3").c_str());
    rmdir(directory_.c_str());
  }

  /// Makes `i3` a script for `shell` with `body`.
  void script_i3(const std::string& body, const char* shell = "/bin/sh") {
    const std::string file = directory_ + "/i3.new";
    std::ofstream(file) << "#!" << shell << "\n" << body << "\n";
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    ASSERT_EQ(rename(file.c_str(), (directory_ + "/i3").c_str()), 0);
  }

  std::string directory_;
  testing::ScopedVariable path_{"PATH"};
  testing::ScopedVariable socket_{"I3SOCK"};
  testing::ScopedVariable sway_socket_{"SWAYSOCK"};
};

struct PathCase {
  const char* name;
  /// I3SOCK's value, or nothing to leave it unset.
  std::optional<std::string> i3sock;
  /// SWAYSOCK's value, or nothing to leave it unset.
  std::optional<std::string> swaysock;
  /// What the scripted i3 runs.
  std::string script;
  /// The path found, or nothing when the failure below is expected.
  std::optional<std::string> path;
  const char* failure;
};

TEST_F(SocketPathTest, FromTheVariableOrTheChild) {
  const std::string from_child = "printf '/run/child.sock'";
  const PathCase cases[] = {
      {"I3SOCK used as set", " /run/i3 sock \n", std::nullopt, from_child, " /run/i3 sock \n",
       nullptr},
      {"empty I3SOCK used", "", std::nullopt, from_child, "", nullptr},
      {"I3SOCK not UTF-8: child runs", "/run/\xff.sock", std::nullopt, from_child,
       "/run/child.sock", nullptr},
      {"SWAYSOCK alone used as set", std::nullopt, " /run/sway sock \n", from_child,
       " /run/sway sock \n", nullptr},
      {"empty SWAYSOCK used", std::nullopt, "", from_child, "", nullptr},
      {"both set: I3SOCK wins", "/run/i3.sock", "/run/sway.sock", from_child, "/run/i3.sock",
       nullptr},
      {"both set, I3SOCK empty: I3SOCK wins", "", "/run/sway.sock", from_child, "", nullptr},
      {"I3SOCK not UTF-8: SWAYSOCK used", "/run/\xff.sock", "/run/sway.sock", from_child,
       "/run/sway.sock", nullptr},
      {"SWAYSOCK not UTF-8: child runs", std::nullopt, "/run/\xff.sock", from_child,
       "/run/child.sock", nullptr},
      {"neither set: child runs", std::nullopt, std::nullopt, from_child, "/run/child.sock",
       nullptr},
      {"trailing white space removed, leading and inner kept", std::nullopt, std::nullopt,
       "printf '  /run/i3 a.sock \\r\\n'", "  /run/i3 a.sock", nullptr},
      {"Unicode white space at the end removed", std::nullopt, std::nullopt,
       "printf '/run/i3.sock\\t\\v\\f\\302\\240\\342\\200\\250\\343\\200\\200'", "/run/i3.sock",
       nullptr},
      {"invalid UTF-8 decoded lossily", std::nullopt, std::nullopt,
       "printf '/run/\\377\\303(.sock'", "/run/\xEF\xBF\xBD\xEF\xBF\xBD(.sock", nullptr},
      {"nothing printed: empty path", std::nullopt, std::nullopt, "exit 0", "", nullptr},
      {"standard error discarded", std::nullopt, std::nullopt,
       "printf '/run/i3.sock'; printf 'warning' >&2", "/run/i3.sock", nullptr},
      {"exit 1 despite a valid path", std::nullopt, std::nullopt, "printf '/run/i3.sock'; exit 1",
       std::nullopt, "Unable to get i3 socket path"},
      {"ended by a signal", std::nullopt, std::nullopt, "printf '/run/i3.sock'; kill -TERM $$",
       std::nullopt, "Unable to get i3 socket path"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    script_i3(c.script);
    socket_.set(c.i3sock);
    sway_socket_.set(c.swaysock);
    const Result<std::string> path = find_socket_path();
    if (c.path) {
      ASSERT_TRUE(path.ok()) << path.failure().message();
      EXPECT_EQ(path.value(), *c.path);
    } else {
      ASSERT_FALSE(path.ok()) << path.value();
      EXPECT_EQ(path.failure().message(), c.failure);
    }
  }
}

// Both pipes are drained together: a child that fills its standard error
// before writing the path must not stall.
TEST_F(SocketPathTest, ReadsBothPipesUntilBothEnd) {
  script_i3(
      "head -c 1000000 /dev/zero >&2; printf '/run/i3.sock'; exec >&-; head -c 1000000 /dev/zero "
      ">&2");
  const Result<std::string> path = find_socket_path();
  ASSERT_TRUE(path.ok()) << path.failure().message();
  EXPECT_EQ(path.value(), "/run/i3.sock");
}

// The child gets the one argument, standard input on /dev/null, no blocked
// signals and SIGPIPE at its default, whatever the caller has set for itself.
// The script runs in bash, since dash clears its signal mask when it starts.
TEST_F(SocketPathTest, TheChildStartsClean) {
  script_i3("echo \"$#:$1\"; readlink /proc/self/fd/0; grep -E '^Sig(Blk|Ign)' /proc/self/status",
            "/bin/bash");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  sigset_t blocked, previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &previous_mask), 0);

  const Result<std::string> output = find_socket_path();

  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(output.ok()) << output.failure().message();
  EXPECT_NE(output->find("1:--get-socketpath\n/dev/null\n"), std::string::npos) << output.value();
  EXPECT_NE(output->find("SigBlk:\t0000000000000000"), std::string::npos) << output.value();
  // SIGPIPE is signal 13, bit 0x1000 of the ignored set.
  const std::size_t ignored = output->find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << output.value();
  const unsigned long long mask = std::stoull(output->substr(ignored + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & 0x1000, 0u) << output.value();
}

TEST_F(SocketPathTest, NoI3OnTheSearchPathIsTheSystemError) {
  path_.set(directory_);
  const Result<std::string> path = find_socket_path();
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.failure().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brantwell
