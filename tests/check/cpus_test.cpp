// The CPUs a process may use: cgroup quotas read from the files Linux gives (as fixtures), the
// affinity mask as the process runs (a ctest runs this under `taskset -c 0` too).
#include "cpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "scan/part_reader.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

namespace fs = std::filesystem;
using check::cpus::cgroup_quota;
using check::cpus::CgroupMount;
using check::cpus::from_cfs;
using check::cpus::from_cpu_max;

TEST(Cpus, QuotaOfCpuMax) {
  const struct {
    const char* contents;
    std::optional<unsigned> cpus;
  } cases[] = {
      {"max 100000\n", std::nullopt},
      {"max\n", std::nullopt},
      {"100000 100000\n", 1u},
      {"200000 100000\n", 2u},
      {"150000 100000\n", 2u},  // a part of a CPU still takes a thread
      {"50000 100000\n", 1u},
      {"1000 100000\n", 1u},
      {"400000\n", 4u},  // the period left out: 100 000
      {"0 100000\n", std::nullopt},
      {"-1 100000\n", std::nullopt},
      {"abc 100000\n", std::nullopt},
      {"200000 0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(from_cpu_max(c.contents), c.cpus) << c.contents;
}

TEST(Cpus, QuotaOfCfsFiles) {
  EXPECT_EQ(from_cfs("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(from_cfs("300000\n", "100000\n"), 3u);
  EXPECT_EQ(from_cfs("25000\n", "50000\n"), 1u);
  EXPECT_EQ(from_cfs("250000\n", "100000\n"), 3u);
  EXPECT_EQ(from_cfs("", "100000\n"), std::nullopt);
}

TEST(Cpus, MountsAndPaths) {
  const std::string mountinfo =
      "22 28 0:21 / /proc rw,nosuid - proc proc rw\n"
      "30 24 0:26 / /sys/fs/cgroup ro,nosuid shared:9 - tmpfs tmpfs ro,mode=755\n"
      "31 30 0:27 /user.slice /sys/fs/cgroup/unified rw shared:10 - cgroup2 cgroup2 rw\n"
      "35 30 0:31 / /sys/fs/cgroup/cpu,cpuacct rw shared:15 - cgroup cgroup rw,cpu,cpuacct\n"
      "36 30 0:32 / /sys/fs/cgroup/cpuset rw shared:16 - cgroup cgroup rw,cpuset\n"
      "37 30 0:33 / /mnt/with\\040space rw - cgroup cgroup rw,memory\n";
  const std::optional<CgroupMount> unified = check::cpus::unified_mount(mountinfo);
  ASSERT_TRUE(unified);
  EXPECT_EQ(unified->point, "/sys/fs/cgroup/unified");
  EXPECT_EQ(unified->root, "/user.slice");
  const std::optional<CgroupMount> cpu = check::cpus::cpu_mount(mountinfo);
  ASSERT_TRUE(cpu);  // "cpuset" is not "cpu"
  EXPECT_EQ(cpu->point, "/sys/fs/cgroup/cpu,cpuacct");
  EXPECT_FALSE(check::cpus::cpu_mount("35 30 0:31 / /x rw - cgroup cgroup rw,cpuset\n"));
  EXPECT_EQ(check::cpus::unified_mount("1 2 0:3 / /a\\040b rw - cgroup2 none rw\n")->point, "/a b");

  const std::string hybrid =
      "12:cpuset:/\n"
      "4:cpu,cpuacct:/user.slice/session-1.scope\n"
      "0::/user.slice/session-1.scope\n";
  EXPECT_EQ(check::cpus::cpu_path(hybrid), "/user.slice/session-1.scope");
  EXPECT_EQ(check::cpus::unified_path(hybrid), "/user.slice/session-1.scope");
  EXPECT_EQ(check::cpus::cpu_path("0::/a:b\n"), std::nullopt);
  EXPECT_EQ(check::cpus::unified_path("0::/a:b\n"), "/a:b");
  EXPECT_EQ(check::cpus::unified_path("4:cpu:/x\n"), std::nullopt);
}

#if defined(__linux__)

// A /proc and cgroup tree of its own, under a fresh folder.
class Tree {
 public:
  Tree() {
    root_ = fs::temp_directory_path() /
            ("ordano-cpus-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~Tree() { fs::remove_all(root_); }
  void write(const std::string& path, const std::string& contents) const {
    const fs::path at = root_ / path;
    fs::create_directories(at.parent_path());
    std::ofstream(at) << contents;
  }
  const fs::path& root() const { return root_; }

 private:
  static inline int count_ = 0;
  fs::path root_;
};

TEST(Cpus, QuotaOfTheProcessCgroupV2) {
  const std::string v2_mount = "25 1 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  {
    Tree tree;  // a container's own namespace: its cgroup is the mount's root
    tree.write("proc/self/mountinfo", v2_mount);
    tree.write("proc/self/cgroup", "0::/\n");
    tree.write("sys/fs/cgroup/cpu.max", "100000 100000\n");
    EXPECT_EQ(cgroup_quota(tree.root()), 1u);
  }
  {
    Tree tree;  // the least quota of the cgroup and those above it
    tree.write("proc/self/mountinfo", v2_mount);
    tree.write("proc/self/cgroup", "0::/system.slice/job.service\n");
    tree.write("sys/fs/cgroup/system.slice/cpu.max", "150000 100000\n");
    tree.write("sys/fs/cgroup/system.slice/job.service/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroup_quota(tree.root()), 2u);
    tree.write("sys/fs/cgroup/system.slice/job.service/cpu.max", "50000 100000\n");
    EXPECT_EQ(cgroup_quota(tree.root()), 1u);
  }
  {
    Tree tree;  // no quota anywhere
    tree.write("proc/self/mountinfo", v2_mount);
    tree.write("proc/self/cgroup", "0::/user.slice\n");
    tree.write("sys/fs/cgroup/user.slice/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroup_quota(tree.root()), std::nullopt);
  }
  {
    Tree tree;  // a cgroup outside what the mount shows has no folder to read
    tree.write("proc/self/mountinfo", v2_mount);
    tree.write("proc/self/cgroup", "0::/../other\n");
    tree.write("sys/fs/cgroup/cpu.max", "100000 100000\n");
    EXPECT_EQ(cgroup_quota(tree.root()), std::nullopt);
  }
  {
    Tree tree;  // nothing to read at all
    EXPECT_EQ(cgroup_quota(tree.root()), std::nullopt);
  }
}

TEST(Cpus, QuotaOfTheProcessCgroupV1) {
  Tree tree;
  tree.write("proc/self/mountinfo",
             "30 24 0:26 / /sys/fs/cgroup ro - tmpfs tmpfs ro\n"
             "35 30 0:31 /docker /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n");
  tree.write("proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n");
  tree.write("sys/fs/cgroup/cpu,cpuacct/abc/cpu.cfs_quota_us", "200000\n");
  tree.write("sys/fs/cgroup/cpu,cpuacct/abc/cpu.cfs_period_us", "100000\n");
  tree.write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  tree.write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_quota(tree.root()), 2u);
}

// The count follows the affinity mask, as `nproc` does: under `taskset -c 0` it is 1, and the
// scan then reads in order.
TEST(Cpus, FollowTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  const auto affinity = static_cast<unsigned>(CPU_COUNT(&set));
  EXPECT_GE(check::usable_cpus(), 1u);
  EXPECT_LE(check::usable_cpus(), affinity);
  if (const std::optional<unsigned> quota = cgroup_quota("/")) {
    EXPECT_EQ(check::usable_cpus(), std::min(affinity, *quota));
  } else {
    EXPECT_EQ(check::usable_cpus(), affinity);
  }
  if (std::getenv("ORDANO_THREADS") == nullptr && std::getenv("ORDANO_PARTS") == nullptr) {
    EXPECT_EQ(check::usable_threads(), check::usable_cpus());
    EXPECT_EQ(check::detail::part_threads(check::Options{}),
              std::min(check::usable_cpus(), check::detail::kMostThreads));
  }
  // No more threads than the rest of a file is worth, unless the caller says how many.
  using check::detail::kThreadBytes;
  EXPECT_EQ(check::detail::part_threads(check::Options{}, kThreadBytes * 2 - 1), 1u);
  EXPECT_EQ(check::detail::part_threads(check::Options{}, kThreadBytes * 3),
            std::min({3u, check::usable_threads(), check::detail::kMostThreads}));
  check::Options five;
  five.parts = 5;
  EXPECT_EQ(check::detail::part_threads(five, 1), 5u);
  if (const char* expected = std::getenv("ORDANO_EXPECT_CPUS")) {
    EXPECT_EQ(check::usable_cpus(), static_cast<unsigned>(std::atoi(expected)));
  }
}

#endif

}  // namespace
