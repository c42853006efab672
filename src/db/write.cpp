/*
 * Runs a body inside one write transaction, then rolls back if asked, else commits.
 */
#include "db/write.hpp"

namespace zel::db {

void run_in_turn(Pool& pool, void (*body)(void* context, Write& write), void* context) {
  auto tx = Transaction::begin_write(pool, false);
  Write write(tx);
  body(context, write);
  if (write.rolled_back_) return tx.roll_back();
  tx.commit();
}

}  // namespace zel::db
