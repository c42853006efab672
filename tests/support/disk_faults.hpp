#pragma once
// Disk failures for the database files of this process, through a pass-through layer over the
// engine's own file layer: while a fault is set, every sync, or every read, of the files whose
// name ends as asked fails as a failing disk makes it (EIO). Installed for the whole process on
// first use, and inert while no fault is set.

#include <string>

namespace zel::test {

class DiskFaults {
 public:
  enum class Fault { None, Sync, Read };

  // Before the first connection that must see the faults is opened.
  static DiskFaults& install();

  void set(Fault fault, std::string file_suffix = "-wal");
  void clear() { set(Fault::None); }
  // Operations failed since the last fault was set.
  int failures() const;

  // Clears the fault when it ends.
  class Scoped {
   public:
    Scoped(Fault fault, std::string file_suffix = "-wal") { install().set(fault, std::move(file_suffix)); }
    ~Scoped() { install().clear(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
  };

 private:
  DiskFaults() = default;
};

}  // namespace zel::test
