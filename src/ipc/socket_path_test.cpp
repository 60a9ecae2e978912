// socket_path_test.cpp: tests of socket discovery with a scripted `i3` on PATH, and of socket
// addresses.
#include "ipc/socket_path.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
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

  /// Runs the discovery with I3SOCK and SWAYSOCK set as given (nothing:
  /// unset) and `i3` running `script`.
  Result<SocketPath> find(const std::optional<std::string>& i3sock,
                          const std::optional<std::string>& swaysock, const std::string& script) {
    script_i3(script);
    socket_.set(i3sock);
    sway_socket_.set(swaysock);
    return find_socket_path();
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
  /// The path found.
  std::string path;
  /// Where it was found.
  std::string_view origin;
};

TEST_F(SocketPathTest, FromTheVariableOrTheChild) {
  const std::string from_child = "printf '/run/child.sock'";
  const std::string_view child = "\"i3 --get-socketpath\"";
  const PathCase cases[] = {
      {"I3SOCK used as set", " /run/i3 sock \n", std::nullopt, from_child, " /run/i3 sock \n",
       "I3SOCK"},
      {"empty I3SOCK used", "", std::nullopt, from_child, "", "I3SOCK"},
      {"I3SOCK not UTF-8: child runs", "/run/\xff.sock", std::nullopt, from_child,
       "/run/child.sock", child},
      {"SWAYSOCK alone used as set", std::nullopt, " /run/sway sock \n", from_child,
       " /run/sway sock \n", "SWAYSOCK"},
      {"empty SWAYSOCK used", std::nullopt, "", from_child, "", "SWAYSOCK"},
      {"both set: I3SOCK wins", "/run/i3.sock", "/run/sway.sock", from_child, "/run/i3.sock",
       "I3SOCK"},
      {"both set, I3SOCK empty: I3SOCK wins", "", "/run/sway.sock", from_child, "", "I3SOCK"},
      {"I3SOCK not UTF-8: SWAYSOCK used", "/run/\xff.sock", "/run/sway.sock", from_child,
       "/run/sway.sock", "SWAYSOCK"},
      {"SWAYSOCK not UTF-8: child runs", std::nullopt, "/run/\xff.sock", from_child,
       "/run/child.sock", child},
      {"neither set: child runs", std::nullopt, std::nullopt, from_child, "/run/child.sock", child},
      {"trailing white space removed, leading and inner kept", std::nullopt, std::nullopt,
       "printf '  /run/i3 a.sock \\r\\n'", "  /run/i3 a.sock", child},
      {"Unicode white space at the end removed", std::nullopt, std::nullopt,
       "printf '/run/i3.sock\\t\\v\\f\\302\\240\\342\\200\\250\\343\\200\\200'", "/run/i3.sock",
       child},
      {"invalid UTF-8 decoded lossily", std::nullopt, std::nullopt,
       "printf '/run/\\377\\303(.sock'", "/run/\xEF\xBF\xBD\xEF\xBF\xBD(.sock", child},
      {"nothing printed: empty path", std::nullopt, std::nullopt, "exit 0", "", child},
      {"standard error discarded", std::nullopt, std::nullopt,
       "printf '/run/i3.sock'; printf 'warning' >&2", "/run/i3.sock", child},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<SocketPath> found = find(c.i3sock, c.swaysock, c.script);
    ASSERT_TRUE(found.ok()) << found.failure().message();
    EXPECT_EQ(found->path, c.path);
    EXPECT_EQ(found->origin, c.origin);
  }
}

struct FailureCase {
  const char* name;
  std::optional<std::string> i3sock, swaysock;
  std::string script;
  /// The failure's message and the message of its one cause.
  std::string message, cause;
};

// A failed discovery says why the variables were not used and how the child
// ended; the child's output does not matter then.
TEST_F(SocketPathTest, AFailureNamesTheChildAndTheVariables) {
  const std::string unset = " (I3SOCK and SWAYSOCK are unset)";
  const FailureCase cases[] = {
      {"exit 1 despite a valid path", std::nullopt, std::nullopt, "printf '/run/i3.sock'; exit 1",
       "Unable to get i3 socket path" + unset, "\"i3 --get-socketpath\" exited with status 1"},
      {"exit 3", std::nullopt, std::nullopt, "exit 3", "Unable to get i3 socket path" + unset,
       "\"i3 --get-socketpath\" exited with status 3"},
      {"ended by a signal", std::nullopt, std::nullopt, "printf '/run/i3.sock'; kill -TERM $$",
       "Unable to get i3 socket path" + unset, "\"i3 --get-socketpath\" was ended by signal 15"},
      {"I3SOCK not UTF-8", "/run/\xff.sock", std::nullopt, "exit 1",
       "Unable to get i3 socket path (I3SOCK is not valid UTF-8 and SWAYSOCK is unset)",
       "\"i3 --get-socketpath\" exited with status 1"},
      {"SWAYSOCK not UTF-8", std::nullopt, "/run/\xff.sock", "exit 1",
       "Unable to get i3 socket path (I3SOCK is unset and SWAYSOCK is not valid UTF-8)",
       "\"i3 --get-socketpath\" exited with status 1"},
      {"neither UTF-8", "/run/\xff.sock", "/run/\xfe.sock", "exit 1",
       "Unable to get i3 socket path (I3SOCK and SWAYSOCK are not valid UTF-8)",
       "\"i3 --get-socketpath\" exited with status 1"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<SocketPath> found = find(c.i3sock, c.swaysock, c.script);
    ASSERT_FALSE(found.ok()) << found->path;
    EXPECT_EQ(found.failure().message(), c.message);
    ASSERT_NE(found.failure().cause(), nullptr);
    EXPECT_EQ(found.failure().cause()->message(), c.cause);
    EXPECT_EQ(found.failure().cause()->cause(), nullptr);
  }
}

// Both pipes are drained together: a child that fills its standard error
// before writing the path must not stall.
TEST_F(SocketPathTest, ReadsBothPipesUntilBothEnd) {
  script_i3(
      "head -c 1000000 /dev/zero >&2; printf '/run/i3.sock'; exec >&-; head -c 1000000 /dev/zero "
      ">&2");
  const Result<SocketPath> found = find_socket_path();
  ASSERT_TRUE(found.ok()) << found.failure().message();
  EXPECT_EQ(found->path, "/run/i3.sock");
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

  const Result<SocketPath> found = find_socket_path();

  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(found.ok()) << found.failure().message();
  const std::string& output = found->path;
  EXPECT_NE(output.find("1:--get-socketpath\n/dev/null\n"), std::string::npos) << output;
  EXPECT_NE(output.find("SigBlk:\t0000000000000000"), std::string::npos) << output;
  // SIGPIPE is signal 13, bit 0x1000 of the ignored set.
  const std::size_t ignored = output.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << output;
  const unsigned long long mask = std::stoull(output.substr(ignored + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & 0x1000, 0u) << output;
}

// The child that cannot be started is named, with the system's error as the
// cause; that way a missing i3 does not read like a missing socket.
TEST_F(SocketPathTest, NoI3OnTheSearchPathNamesTheChild) {
  path_.set(directory_);
  const Result<SocketPath> found = find_socket_path();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.failure().message(),
            "cannot run \"i3 --get-socketpath\" (I3SOCK and SWAYSOCK are unset)");
  ASSERT_NE(found.failure().cause(), nullptr);
  EXPECT_EQ(found.failure().cause()->message(), "No such file or directory (os error 2)");
}

struct AddressCase {
  const char* name;
  std::string path;
  /// The address length, or nothing when the path is refused.
  std::optional<socklen_t> length;
  const char* failure;
};

std::string abstract_name(std::size_t size) {
  return std::string(1, '\0') + std::string(size - 1, 'a');
}

TEST(MakeUnixAddress, LengthsAndLimits) {
  const AddressCase cases[] = {
      {"empty: the family alone", "", 2, nullptr},
      {"107 bytes: terminator counted", std::string(107, 'p'), 2 + 107 + 1, nullptr},
      {"108 bytes", std::string(108, 'p'), std::nullopt, "path must be shorter than SUN_LEN"},
      {"109 bytes", std::string(109, 'p'), std::nullopt, "path must be shorter than SUN_LEN"},
      {"abstract 107 bytes: no terminator", abstract_name(107), 2 + 107, nullptr},
      {"abstract 108 bytes", abstract_name(108), std::nullopt, "path must be shorter than SUN_LEN"},
      {"abstract 109 bytes", abstract_name(109), std::nullopt,
       "path must be no longer than SUN_LEN"},
      {"NUL inside, not first", std::string("/tmp/a\0b", 8), 2 + 8 + 1, nullptr},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<UnixAddress> address = make_unix_address(c.path);
    if (!c.length) {
      ASSERT_FALSE(address.ok());
      EXPECT_EQ(address.failure().message(), c.failure);
      continue;
    }
    ASSERT_TRUE(address.ok()) << address.failure().message();
    EXPECT_EQ(address->address.sun_family, AF_UNIX);
    EXPECT_EQ(address->length, *c.length);
    EXPECT_EQ(std::memcmp(address->address.sun_path, c.path.data(), c.path.size()), 0);
    // The rest of the path field stays zero.
    for (std::size_t i = c.path.size(); i < sizeof address->address.sun_path; ++i) {
      ASSERT_EQ(address->address.sun_path[i], '\0') << i;
    }
  }
}

}  // namespace
}  // namespace brantwell
