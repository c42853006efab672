#pragma once
// The role of each account as a caller's check last read it, kept until a commit changes the
// users table. Every commit empties the pooled connections' page caches, so without it each
// write would read its caller's row from the kernel again, on a connection borrowed for that
// one read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "db/pool.hpp"

namespace zel::auth {

inline constexpr const char* kUsersTable = "users";

class AccountCache {
 public:
  // Throws std::logic_error unless the pool watches kUsersTable: without it a change would go
  // unseen.
  explicit AccountCache(std::shared_ptr<db::Pool> pool);

  // The account's role when it exists and is active, as a read begun now finds it. Throws
  // db::DbError when the read fails.
  std::optional<std::string> active_role(const std::string& id);

 private:
  // Only signed tokens get here, so the ids are those of accounts the program made; past that
  // many, the cache starts over.
  static constexpr std::size_t kMaxAccounts = 1024;

  struct Entry {
    std::optional<std::string> role;
    std::uint64_t read_at;  // the pool's watched changes before the read
  };

  std::shared_ptr<db::Pool> pool_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> roles_;
};

}  // namespace zel::auth
