// How many CPUs this process may use, as `nproc` and container runtimes count them: the CPUs of
// its affinity mask, and fewer when its cgroup's CPU quota allows fewer. The scan reads a large
// file in parts on that many threads, and the command checks that many files side by side; on a
// machine (or in a container) with one CPU both read in order, without threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace check {

// The CPUs this process may run on, at least 1: its affinity mask's, fewer when a cgroup CPU
// quota allows fewer (a quota of 1.5 CPUs counts as 2). Found once, on the first call.
unsigned usable_cpus();

// The threads to read and check on: ORDANO_THREADS=N, or ORDANO_PARTS=N (its older name), for
// measuring; otherwise usable_cpus().
unsigned usable_threads();

namespace cpus {

// The pieces, apart so that tests can give them the files' contents.

// cgroup v2's cpu.max ("max 100000", "150000 100000"): the CPUs its quota allows, rounded up;
// none without a quota (or when the text is not one).
std::optional<unsigned> from_cpu_max(std::string_view contents);
// cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us; a quota of -1 is none.
std::optional<unsigned> from_cfs(std::string_view quota, std::string_view period);

// A cgroup hierarchy as /proc/self/mountinfo shows it: where it is mounted, and which of its
// cgroups is there (not "/" where the mount shows a cgroup namespace or a bind of part of it).
struct CgroupMount {
  std::string point;
  std::string root;
};
// The cgroup v2 mount (fstype cgroup2), and the v1 one that has the cpu controller.
std::optional<CgroupMount> unified_mount(std::string_view mountinfo);
std::optional<CgroupMount> cpu_mount(std::string_view mountinfo);

// The process's cgroup in /proc/self/cgroup: its v2 path ("0::/path"), or its v1 path in the
// hierarchy of the cpu controller ("4:cpu,cpuacct:/path").
std::optional<std::string> unified_path(std::string_view proc_self_cgroup);
std::optional<std::string> cpu_path(std::string_view proc_self_cgroup);

// The CPUs the quotas of the process's cgroup and of those above it allow, with the files read
// under root ("/" on a live system: root/proc/self/cgroup, root/proc/self/mountinfo and the
// cgroup files under the mount points); none without a quota, or without those files.
std::optional<unsigned> cgroup_quota(const std::filesystem::path& root);

}  // namespace cpus
}  // namespace check
