/*
 * Puts a layer over SQLite's default VFS that wraps each opened file in a File record and forwards
 * its calls to the engine's own file. Reads and syncs first ask the shared Faults state whether to
 * fail, so a fault set later also reaches files that are already open. A connection takes its VFS
 * when it opens, which is why install has to come before it.
 */
#include "support/disk_faults.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace zel::test {
namespace {

struct Faults {
  std::mutex mutex;
  DiskFaults::Fault fault = DiskFaults::Fault::None;
  std::string suffix;
  std::atomic<int> failures = 0;

  // Answers whether this operation must fail and counts it if so. With suffix "-wal", the 13
  // characters of "/tmp/a.db-wal" are compared from position 9. The size test comes first because
  // the subtraction would wrap around for a shorter name.
  bool hits(DiskFaults::Fault wanted, const std::string& file) {
    std::lock_guard guard(mutex);
    if (fault != wanted || file.size() < suffix.size()) return false;
    if (file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    ++failures;
    return true;
  }
};

Faults faults;
sqlite3_vfs* engine_vfs = nullptr;
sqlite3_vfs layer{};

// Our file: the engine's own one follows it in the same allocation.
struct File {
  // Has to stay the first member: SQLite passes a pointer to it and the callbacks cast that
  // pointer back to File.
  sqlite3_file base;
  sqlite3_file* real;
  // Owned through a raw pointer because SQLite supplies plain memory and runs no constructor or
  // destructor on it.
  std::string* name;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const std::string& name_of(sqlite3_file* f) { return *reinterpret_cast<File*>(f)->name; }

int close_file(sqlite3_file* f) {
  auto* file = reinterpret_cast<File*>(f);
  const int rc = file->real->pMethods != nullptr ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
  delete file->name;
  return rc;
}
int read_file(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  if (faults.hits(DiskFaults::Fault::Read, name_of(f))) {
    // SQLite's Unix layer reports errno as the system error behind a failure, so it is set along
    // with the result code.
    errno = EIO;
    return SQLITE_IOERR_READ;
  }
  return real(f)->pMethods->xRead(real(f), data, amount, offset);
}
// Writes pass even under a sync fault: the bytes reach the file and the failure shows up at the
// sync.
int write_file(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}
int truncate_file(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int sync_file(sqlite3_file* f, int flags) {
  if (faults.hits(DiskFaults::Fault::Sync, name_of(f))) {
    errno = EIO;
    return SQLITE_IOERR_FSYNC;
  }
  return real(f)->pMethods->xSync(real(f), flags);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int lock_file(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int unlock_file(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int check_lock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int device_traits(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shm_unmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }
int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

// Version 3 tells SQLite that the shared memory and fetch entries exist; the forwards rely on the
// engine's table having them too.
const sqlite3_io_methods methods = {
    3,          &close_file,  &read_file,  &write_file,   &truncate_file, &sync_file,     &file_size,
    &lock_file, &unlock_file, &check_lock, &file_control, &sector_size,   &device_traits, &shm_map,
    &shm_lock,  &shm_barrier, &shm_unmap,  &fetch,        &unfetch};

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<File*>(f);
  // The first byte after File, in the extra room that install reserves through szOsFile.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  // SQLite passes a null name for temporary files, and a std::string can't be built from null.
  file->name = new std::string(name != nullptr ? name : "");
  // The engine's VFS gets itself as argument, not the layer, so that it works on its own data.
  const int rc = engine_vfs->xOpen(engine_vfs, name, file->real, flags, out_flags);
  // The engine closes a file whose methods are set, even when its opening failed.
  file->base.pMethods = file->real->pMethods != nullptr ? &methods : nullptr;
  // Without methods SQLite won't call close_file, so the name is freed here.
  if (file->base.pMethods == nullptr) delete file->name;
  return rc;
}

}  // namespace

DiskFaults& DiskFaults::install() {
  static DiskFaults installed = [] {
    // Looked up before registering: afterwards the default would be the layer itself, and
    // open_file would call itself without end.
    engine_vfs = sqlite3_vfs_find(nullptr);
    if (engine_vfs == nullptr) throw std::runtime_error("no file layer to put the faults over");
    layer = *engine_vfs;
    layer.zName = "zel-disk-faults";
    layer.szOsFile = static_cast<int>(sizeof(File)) + engine_vfs->szOsFile;
    layer.xOpen = &open_file;
    // The 1 makes the layer the default, so connections that name no VFS go through it.
    if (sqlite3_vfs_register(&layer, 1) != SQLITE_OK) throw std::runtime_error("file layer not registered");
    return DiskFaults();
  }();
  return installed;
}

// Shares the mutex with hits, so no operation sees a new fault with the old suffix. Clearing keeps
// the count: after two failed syncs and a clear, failures() still gives 2, and the next real fault
// restarts it at 0.
void DiskFaults::set(Fault fault, std::string file_suffix) {
  std::lock_guard guard(faults.mutex);
  faults.fault = fault;
  faults.suffix = std::move(file_suffix);
  if (fault != Fault::None) faults.failures = 0;
}

int DiskFaults::failures() const { return faults.failures.load(); }

}  // namespace zel::test
