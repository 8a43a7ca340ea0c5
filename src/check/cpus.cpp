/*
 * Works out how many threads the engine may use: an environment variable first, else the CPUs the
 * process may run on, lowered on Linux to the CPU quota of its control group. The quota is found
 * by reading /proc/self/cgroup for the process's cgroup path and /proc/self/mountinfo for where
 * that hierarchy is mounted, then reading the quota files of that folder and each one above it.
 * The cgroup v1 cpu controller is tried before the v2 unified hierarchy. The parsing helpers take
 * text rather than files, and cgroup_quota takes a root folder, so they can be fed prepared
 * contents.
 */
#include "cpus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace check {
namespace cpus {
namespace {

// Strips spaces, tabs, CR and LF from both ends; files under /proc end with a newline that would
// otherwise stop a whole-text parse.
std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A whole number that is all of text (a minus sign allowed).
std::optional<std::int64_t> number(std::string_view text) {
  text = trimmed(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Fails on empty text, on a value outside int64, and on any trailing text: "12abc" gives none,
  // not 12.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// quota over period CPUs, rounded up: a quota of part of a CPU still runs a thread.
std::optional<unsigned> of_quota(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  // Ceiling division: a quota of 150000 over a period of 100000 gives 1 + 1 = 2 CPUs, and 50000
  // over 100000 gives 0 + 1 = 1.
  const std::int64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
  // Clamped so that a huge quota cannot wrap when narrowed to unsigned.
  return static_cast<unsigned>(std::min<std::int64_t>(cpus, std::numeric_limits<unsigned>::max()));
}

// Always returns at least one part, empty ones included: "a,,b" gives "a", "", "b", and empty text
// gives one empty part.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// mountinfo writes a space, tab, newline and backslash in a path as an octal escape.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash, all octal: "\040" becomes 4*8 = 32, a space. A
    // backslash without them is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The first mount whose filesystem type and super options pass `wanted`.
template <typename Wanted>
std::optional<CgroupMount> find_mount(std::string_view mountinfo, Wanted wanted) {
  for (const std::string_view line : split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = split(trimmed(line), ' ');
    // id, parent, device, root, mount point, options, optional fields..., "-", type, source,
    // super options.
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // Requires at least six fields before the "-" separator and the type, source and super options
    // after it; other lines are passed over.
    if (fields.size() < 5 || dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    if (!wanted(dash[1], split(dash[3], ','))) continue;
    // Built from the root and mount point fields, both unescaped.
    return CgroupMount{unescaped(fields[4]), unescaped(fields[3])};
  }
  return std::nullopt;
}

std::optional<std::string> read_small(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Only a failed stream counts as unreadable; an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// The folder of cgroup `path` under mount, read below root; none when the mount does not show it.
std::optional<std::filesystem::path> folder_of(const std::filesystem::path& root,
                                               const CgroupMount& mount, std::string_view path) {
  // Rejects a relative path and any path holding "/.." so the folder built cannot climb out of the
  // mount.
  if (path.empty() || path.front() != '/' || path.find("/..") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view below = path;
  if (mount.root != "/") {
    // With a mount root of "/docker", the path "/docker/abc" leaves "/abc", while "/dockerx"
    // leaves "x" and is rejected by the next test.
    if (below.substr(0, mount.root.size()) != mount.root) return std::nullopt;
    below.remove_prefix(mount.root.size());
    if (!below.empty() && below.front() != '/') return std::nullopt;
  }
  // The mount point is made relative so it lands under root rather than replacing it.
  std::filesystem::path folder = root / std::filesystem::path(mount.point).relative_path();
  for (const std::string_view name : split(below, '/')) {
    if (!name.empty()) folder /= std::filesystem::path(std::string(name));
  }
  return folder;
}

// The least of the quotas of folder and each folder above it up to top: a cgroup gets no more
// than its parent.
template <typename QuotaOf>
std::optional<unsigned> least_up_to(std::filesystem::path folder, const std::filesystem::path& top,
                                    QuotaOf quota_of) {
  std::optional<unsigned> least;
  for (;;) {
    // A folder without a readable quota adds nothing, so the result is none only when no level has
    // one.
    if (const std::optional<unsigned> quota = quota_of(folder)) {
      least = least ? std::min(*least, *quota) : *quota;
    }
    // Stops at the mount point, or at the filesystem's root if the walk never meets it.
    if (folder == top || !folder.has_relative_path()) return least;
    const std::filesystem::path parent = folder.parent_path();
    if (parent == folder) return least;
    folder = parent;
  }
}

}  // namespace

std::optional<unsigned> from_cpu_max(std::string_view contents) {
  const std::vector<std::string_view> fields = split(trimmed(contents), ' ');
  // "max" means no limit, which gives none rather than a count.
  if (fields.empty() || fields[0] == "max") return std::nullopt;
  const std::optional<std::int64_t> quota = number(fields[0]);
  // The period is 100 000 µs unless written.
  const std::optional<std::int64_t> period = fields.size() > 1 ? number(fields[1]) : 100000;
  if (!quota || !period) return std::nullopt;
  return of_quota(*quota, *period);
}

// The v1 pair: a quota of -1 means no limit and gives none through of_quota.
std::optional<unsigned> from_cfs(std::string_view quota, std::string_view period) {
  const std::optional<std::int64_t> q = number(quota);
  const std::optional<std::int64_t> p = number(period);
  if (!q || !p) return std::nullopt;
  return of_quota(*q, *p);
}

std::optional<CgroupMount> unified_mount(std::string_view mountinfo) {
  // The v2 unified hierarchy is the first mount of type cgroup2.
  return find_mount(mountinfo, [](std::string_view type, const std::vector<std::string_view>&) {
    return type == "cgroup2";
  });
}

std::optional<CgroupMount> cpu_mount(std::string_view mountinfo) {
  return find_mount(
      mountinfo, [](std::string_view type, const std::vector<std::string_view>& options) {
        // A v1 hierarchy may carry several controllers, so "cpu" is looked for among the super
        // options.
        return type == "cgroup" &&
               std::find(options.begin(), options.end(), std::string_view("cpu")) != options.end();
      });
}

namespace {

// The path of the line of /proc/self/cgroup whose controllers pass `wanted`.
template <typename Wanted>
std::optional<std::string> cgroup_line(std::string_view proc_self_cgroup, Wanted wanted) {
  for (const std::string_view line : split(proc_self_cgroup, '\n')) {
    // hierarchy-ID:controllers:path; the path may hold ':' itself.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = trimmed(line.substr(second + 1));
    // The third argument tells whether the controllers field is empty.
    if (wanted(id, split(controllers, ','), controllers.empty())) return std::string(path);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unified_path(std::string_view proc_self_cgroup) {
  // In v2 the line has hierarchy ID 0 and no controllers, as in "0::/user.slice".
  return cgroup_line(proc_self_cgroup, [](std::string_view id, const std::vector<std::string_view>&,
                                          bool none) { return id == "0" && none; });
}

std::optional<std::string> cpu_path(std::string_view proc_self_cgroup) {
  return cgroup_line(
      proc_self_cgroup,
      [](std::string_view, const std::vector<std::string_view>& controllers, bool none) {
        // Matches a v1 line whose controllers include cpu, such as "4:cpu,cpuacct:/docker/abc".
        return !none && std::find(controllers.begin(), controllers.end(),
                                  std::string_view("cpu")) != controllers.end();
      });
}

std::optional<unsigned> cgroup_quota(const std::filesystem::path& root) {
  const std::optional<std::string> cgroup = read_small(root / "proc/self/cgroup");
  const std::optional<std::string> mountinfo = read_small(root / "proc/self/mountinfo");
  // Without either file no quota can be found, so none is returned.
  if (!cgroup || !mountinfo) return std::nullopt;
  // v1's cpu controller, where it is mounted, holds the quota even when v2 is mounted too.
  const std::optional<std::string> v1_path = cpu_path(*cgroup);
  const std::optional<CgroupMount> v1_mount = cpu_mount(*mountinfo);
  if (v1_path && v1_mount) {
    if (const auto folder = folder_of(root, *v1_mount, *v1_path)) {
      const std::filesystem::path top =
          root / std::filesystem::path(v1_mount->point).relative_path();
      // A v1 hierarchy with a readable cpu path is used even when it holds no quota; then the
      // result is none and v2 is not tried.
      return least_up_to(*folder, top, [](const std::filesystem::path& at) {
        const std::optional<std::string> quota = read_small(at / "cpu.cfs_quota_us");
        const std::optional<std::string> period = read_small(at / "cpu.cfs_period_us");
        return quota && period ? from_cfs(*quota, *period) : std::nullopt;
      });
    }
  }
  const std::optional<std::string> v2_path = unified_path(*cgroup);
  const std::optional<CgroupMount> v2_mount = unified_mount(*mountinfo);
  if (!v2_path || !v2_mount) return std::nullopt;
  const auto folder = folder_of(root, *v2_mount, *v2_path);
  if (!folder) return std::nullopt;
  const std::filesystem::path top = root / std::filesystem::path(v2_mount->point).relative_path();
  // Each level's cpu.max is read in turn, so a parent limit below its child's is the one that
  // counts.
  return least_up_to(*folder, top, [](const std::filesystem::path& at) {
    const std::optional<std::string> max = read_small(at / "cpu.max");
    return max ? from_cpu_max(*max) : std::nullopt;
  });
}

}  // namespace cpus

namespace {

// The CPUs of the process's affinity mask; none when it cannot be had.
std::optional<unsigned> affinity_cpus() {
#if defined(__linux__)
  // A mask as large as the kernel's: a machine may have more CPUs than a cpu_set_t holds.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    // CPU_ALLOC allocates on the heap, so every pass frees the set before it returns or retries.
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    const bool got = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    // An empty mask is treated as unknown rather than as zero CPUs.
    if (got)
      return count > 0 ? std::optional<unsigned>(static_cast<unsigned>(count)) : std::nullopt;
    // EINVAL means the mask was smaller than the kernel's, so the size doubles and the call is
    // tried again; any other error gives up.
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
#elif defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
    return std::nullopt;
  }
  unsigned count = 0;
  // Clearing the lowest set bit on each pass counts the CPUs in the mask.
  for (; process != 0; process &= process - 1) ++count;
  return count;
#else
  return std::nullopt;
#endif
}

// A whole number of at least 1 in the environment variable; none otherwise.
std::optional<unsigned> from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  const std::optional<std::int64_t> n = cpus::number(text);
  if (!n || *n < 1) return std::nullopt;
  // Caps the count at 65536; "0", negative values and non-numbers give none.
  return static_cast<unsigned>(std::min<std::int64_t>(*n, 1 << 16));
}

}  // namespace

unsigned usable_cpus() {
  // Worked out once per process; the affinity mask and quota are not read again afterwards.
  static const unsigned found = [] {
    // Without an affinity mask, the hardware thread count is used; since that may be 0, it is
    // raised to at least 1.
    unsigned cpus = affinity_cpus().value_or(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
    // Only Linux has control groups.
    if (const std::optional<unsigned> quota = cpus::cgroup_quota("/"))
      cpus = std::min(cpus, *quota);
#endif
    // Keeps the result at least 1, whatever the quota gave.
    return std::max(cpus, 1u);
  }();
  return found;
}

unsigned usable_threads() {
  // ORDANO_THREADS takes precedence over ORDANO_PARTS, and either replaces the CPU count entirely,
  // even when it is higher.
  if (const std::optional<unsigned> n = from_environment("ORDANO_THREADS")) return *n;
  if (const std::optional<unsigned> n = from_environment("ORDANO_PARTS")) return *n;
  return usable_cpus();
}

}  // namespace check
