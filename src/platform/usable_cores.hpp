#pragma once
// The cores this process may run on, which a container or a service unit often makes fewer than
// the machine's: threads sized from the machine's count would take turns on the cores they have.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zel::platform {

// The cores of the calling thread's affinity mask, lowered to the CPU quota of its control
// group (cgroup v2 "cpu.max" of its group and of each group above it, rounded up); at least 1.
std::size_t usable_cores();

// The cores a "cpu.max" text allows ("200000 100000" is 2, "150000 100000" rounds up to 2);
// none for "max" or a text that is not a quota.
std::optional<std::size_t> quota_cores(std::string_view cpu_max);

// The smallest quota of the group named by a "/proc/self/cgroup" text ("0::/a/b") and the
// groups above it, under `root` (the cgroup v2 mount); none when no group has one.
std::optional<std::size_t> cgroup_quota_cores(const std::filesystem::path& root, std::string_view proc_cgroup);

}  // namespace zel::platform
