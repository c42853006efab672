/*
 * Puts a thin layer between SQLite and its default file system that counts page-sized reads and
 * passes the calls on. count_page_reads registers the layer as the default; from then on
 * counting_open wraps each file it opens in a CountingFile, whose method table leads to
 * counting_read and the forwarders. The count is one atomic shared by all connections, and
 * cost_counters returns it together with the context switches the kernel reports for the process.
 */
#include "page_reads.hpp"

#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <stdexcept>

namespace zel::bench {
namespace {

// Connections on several threads add to it at once. Relaxed order is enough because no other data
// is published through it.
std::atomic<std::uint64_t> pages_read{0};
// Null until count_page_reads has run, which also serves as its mark of having run. The forwarders
// do not use it; they go through the file's own methods.
sqlite3_vfs* real_vfs = nullptr;
// SQLite keeps a pointer to a registered file system, so this needs static lifetime.
sqlite3_vfs counting_vfs;

// The real file lives right after this header, in the space SQLite allocates for ours.
struct CountingFile {
  // Must stay the first member: SQLite handles the file as a sqlite3_file pointer, and real_of
  // casts that pointer back to CountingFile.
  sqlite3_file base;
  // Points into the same allocation, so nothing frees it separately.
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<CountingFile*>(file)->real; }

// Reads of a frame's or a file's header are a few bytes; a page is at least 512.
int counting_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  // Counted per call and before the outcome is known, so a failed or short read counts too. A read
  // of 4096 bytes adds one, a 24-byte frame header adds nothing.
  if (amount >= 512) pages_read.fetch_add(1, std::memory_order_relaxed);
  return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}

int forward_close(sqlite3_file* file) { return real_of(file)->pMethods->xClose(real_of(file)); }
int forward_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}
int forward_truncate(sqlite3_file* file, sqlite3_int64 size) {
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int forward_sync(sqlite3_file* file, int flags) { return real_of(file)->pMethods->xSync(real_of(file), flags); }
int forward_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int forward_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int forward_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int forward_check_reserved(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int forward_control(sqlite3_file* file, int op, void* arg) {
  return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int forward_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int forward_device(sqlite3_file* file) { return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file)); }
int forward_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, out);
}
int forward_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void forward_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int forward_shm_unmap(sqlite3_file* file, int remove) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), remove);
}
// The program maps no pages (mmap_size 0), so every page comes through counting_read.
int forward_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, out);
}
int forward_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return real_of(file)->pMethods->xUnfetch(real_of(file), offset, page);
}

// Version 3 tells SQLite that the shared-memory and the fetch methods are present. The entries are
// positional and must keep the order of the fields in sqlite3_io_methods.
const sqlite3_io_methods counting_methods = {3,
                                             forward_close,
                                             counting_read,
                                             forward_write,
                                             forward_truncate,
                                             forward_sync,
                                             forward_file_size,
                                             forward_lock,
                                             forward_unlock,
                                             forward_check_reserved,
                                             forward_control,
                                             forward_sector_size,
                                             forward_device,
                                             forward_shm_map,
                                             forward_shm_lock,
                                             forward_shm_barrier,
                                             forward_shm_unmap,
                                             forward_fetch,
                                             forward_unfetch};

// Opens the real file in the space behind the header and puts the counting methods in front of it.
// The real file system is passed to its own xOpen in place of the one received here.
int counting_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* counting = reinterpret_cast<CountingFile*>(file);
  counting->real = reinterpret_cast<sqlite3_file*>(counting + 1);
  // SQLite calls xClose on a file whose pMethods is set, even when the open failed. The field
  // therefore starts null and is set only if the real open set its own, so that a close is
  // forwarded exactly when the real file expects one.
  counting->base.pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, counting->real, flags, out_flags);
  if (counting->real->pMethods) counting->base.pMethods = &counting_methods;
  return rc;
}

}  // namespace

void count_page_reads() {
  // A second call must stop here: copying and registering again would make the layer wrap itself,
  // since it is the default by then.
  if (real_vfs) return;
  real_vfs = sqlite3_vfs_find(nullptr);
  if (!real_vfs || real_vfs->iVersion < 3) throw std::runtime_error("no default SQLite file system to count on");
  // Starts as a full copy, so whatever is not replaced below, such as deleting files or reading
  // the clock, still runs the real functions with the real application data.
  counting_vfs = *real_vfs;
  counting_vfs.pNext = nullptr;
  counting_vfs.zName = "zel_bench_counting";
  // SQLite allocates this many bytes per file. With a 16-byte header and a real size of 120, it
  // reserves 136, and the real file starts at byte 16.
  counting_vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + real_vfs->szOsFile;
  counting_vfs.xOpen = counting_open;
  // The 1 makes it the default, which connections opened without naming a file system receive.
  if (sqlite3_vfs_register(&counting_vfs, 1) != SQLITE_OK) throw std::runtime_error("counting file system refused");
}

CostCounters cost_counters() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Both values are totals since the process began or counting started, so the cost of a piece of
  // work is the difference of two readings.
  return {.page_reads = pages_read.load(std::memory_order_relaxed),
          .voluntary_switches = static_cast<std::uint64_t>(usage.ru_nvcsw)};
}

}  // namespace zel::bench
