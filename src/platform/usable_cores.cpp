/*
 * Takes the lower of two limits on parallel threads: the affinity mask and the cgroup v2 CPU
 * quota. The group's path comes from /proc, and cgroup_quota_cores climbs from that group to the
 * root and keeps the smallest quota, because a parent's limit binds its children too. A text that
 * is missing or does not parse counts as no quota, which leaves the mask to decide.
 */
#include "platform/usable_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace zel::platform {
namespace {

std::optional<std::size_t> number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits, so "max" and "100x" both give none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The group's path in the unified hierarchy: the line "0::PATH".
std::optional<std::string_view> unified_group(std::string_view proc_cgroup) {
  constexpr std::string_view kUnified = "0::";
  for (std::size_t at = 0; at < proc_cgroup.size();) {
    // A last line without a newline ends at the text's size; at then passes that size and the loop
    // stops.
    const auto end = std::min(proc_cgroup.find('\n', at), proc_cgroup.size());
    const auto line = proc_cgroup.substr(at, end - at);
    if (line.starts_with(kUnified)) return line.substr(kUnified.size());
    at = end + 1;
  }
  return std::nullopt;
}

std::size_t affinity_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
}

}  // namespace

std::optional<std::size_t> quota_cores(std::string_view cpu_max) {
  while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) cpu_max.remove_suffix(1);
  const auto space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = number(cpu_max.substr(0, space));
  const auto period = number(cpu_max.substr(space + 1));
  if (!quota || !period || *quota == 0 || *period == 0) return std::nullopt;
  // Rounds up: 150000 over 100000 is 249999 / 100000 = 2, and 50000 over 100000 is 149999 / 100000
  // = 1, so a quota below one core still gives 1.
  return (*quota + *period - 1) / *period;
}

std::optional<std::size_t> cgroup_quota_cores(const std::filesystem::path& root, std::string_view proc_cgroup) {
  const auto group = unified_group(proc_cgroup);
  if (!group) return std::nullopt;
  std::optional<std::size_t> smallest;
  // relative_path() drops the leading slash, since joining an absolute path to root would discard
  // root. "/a/b" visits "a/b", "a" and the empty path, which is root itself; the exit test comes
  // after the read so that root's own file is tried as well.
  for (auto path = std::filesystem::path(*group).relative_path();; path = path.parent_path()) {
    if (const auto cores = quota_cores(read_text(root / path / "cpu.max"))) {
      smallest = std::min(smallest.value_or(*cores), *cores);
    }
    if (path.empty()) break;
  }
  return smallest;
}

std::size_t usable_cores() {
  const auto cores = affinity_cores();
  const auto quota = cgroup_quota_cores("/sys/fs/cgroup", read_text("/proc/self/cgroup"));
  return std::max<std::size_t>(1, std::min(cores, quota.value_or(cores)));
}

}  // namespace zel::platform
