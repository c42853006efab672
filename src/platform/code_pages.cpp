/*
 * Walks the program's ELF headers and asks the kernel to map its executable segments ahead of
 * their first use.
 */
#include "platform/code_pages.hpp"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zel::platform {
namespace {

int map_executable_segments(dl_phdr_info* info, std::size_t, void*) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const auto start = info->dlpi_addr + segment.p_vaddr;
    // madvise needs a page-aligned start, so the address is rounded down and the length grows to
    // match: with 4096-byte pages, 0x1234 becomes 0x1000 and adds 0x234 bytes.
    const auto first_page = start & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(first_page), start + segment.p_memsz - first_page, MADV_POPULATE_READ);
  }
  return 1;  // the program itself comes first: the libraries are left as they are
}

}  // namespace

void map_program_code() { ::dl_iterate_phdr(map_executable_segments, nullptr); }

}  // namespace zel::platform
