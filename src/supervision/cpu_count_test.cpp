// cpu_count_test.cpp: tests of the CPU count: quotas in fake control-group trees, and how the
// readings combine.
#include "supervision/cpu_count.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

/// A fake root with the /proc files and a control group of the CPU controller.
class FakeRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brantwell-cpu-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write(const std::string& path, const std::string& text) {
    auto full = root_ / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }

  /// A process in group /user.slice of a cpu,cpuacct hierarchy mounted at
  /// /sys/fs/cgroup/cpu,cpuacct, as systemd sets it up.
  void group_with(const std::string& quota, const std::string& period) {
    write("/proc/self/cgroup",
          "12:memory:/user.slice\n4:cpu,cpuacct:/user.slice\n1:name=systemd:/\n");
    write("/proc/self/mountinfo",
          "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
          "31 25 0:26 / /sys/fs/cgroup/memory rw,nosuid shared:9 - cgroup cgroup rw,memory\n"
          "32 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:10 - cgroup cgroup "
          "rw,cpu,cpuacct\n");
    write("/sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_quota_us", quota + "\n");
    write("/sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_period_us", period + "\n");
  }

  std::filesystem::path root_;
};

TEST_F(FakeRoot, QuotaIsDividedByPeriodAndRoundedUp) {
  group_with("150000", "100000");
  EXPECT_EQ(cgroup_cpu_quota(root_), 2u);
}

TEST_F(FakeRoot, QuotaWithoutRemainder) {
  group_with("300000", "100000");
  EXPECT_EQ(cgroup_cpu_quota(root_), 3u);
}

TEST_F(FakeRoot, NoQuotaMeansNoLimit) {
  group_with("-1", "100000");
  EXPECT_EQ(cgroup_cpu_quota(root_), std::nullopt);
}

TEST_F(FakeRoot, GroupMountedBelowItsOwnRoot) {
  // Inside a container the hierarchy's root is the container's own group.
  write("/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n");
  write("/proc/self/mountinfo",
        "40 30 0:27 /docker /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpuacct,cpu\n");
  write("/sys/fs/cgroup/cpu/abc/cpu.cfs_quota_us", "50000\n");
  write("/sys/fs/cgroup/cpu/abc/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_cpu_quota(root_), 1u);
}

TEST_F(FakeRoot, WithoutCpuControllerOrFilesThereIsNoQuota) {
  EXPECT_EQ(cgroup_cpu_quota(root_), std::nullopt);
  write("/proc/self/cgroup", "0::/user.slice\n");  // second version only
  write("/proc/self/mountinfo", "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
  EXPECT_EQ(cgroup_cpu_quota(root_), std::nullopt);
}

TEST(CpuCount, CombinesQuotaAffinityAndOnlineCount) {
  struct Case {
    std::optional<std::size_t> quota, affinity;
    long online;
    std::size_t expected;
  };
  for (const auto& c : std::initializer_list<Case>{
           {2, 8, 16, 2},                         // the quota limits
           {16, 4, 16, 4},                        // capped at the logical count
           {std::nullopt, 6, 16, 6},              // the affinity mask counts
           {std::nullopt, std::nullopt, 12, 12},  // unreadable mask: online processors
           {std::nullopt, std::nullopt, -1, 1},   // at least one
           {3, std::nullopt, 0, 1},
       }) {
    EXPECT_EQ(combine_cpu_count(c.quota, c.affinity, c.online), c.expected)
        << "quota " << c.quota.value_or(0) << " affinity " << c.affinity.value_or(0);
  }
}

TEST(CpuCount, RunningSystemGivesAtLeastOne) { EXPECT_GE(available_cpu_count(), 1u); }

}  // namespace
}  // namespace brantwell
