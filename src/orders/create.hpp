#pragma once
// Placing an order: numbered, its lines checked and priced against the menu and the day's
// specials, counted portions and recipe ingredients taken, totals computed, the table marked
// and the activity row written, in one write, which announces it. The lines are
// checked and priced from a read made before the write lock when the pool watches the menu's
// tables (kMenuTables), and again inside the write only when the menu changed in between.

#include <functional>
#include <optional>
#include <string>

#include "db/write.hpp"
#include "events/announcer.hpp"
#include "events/env.hpp"
#include "orders/order.hpp"
#include "orders/requests.hpp"

namespace zel::orders {

// The order just stored, as a creation step sees it before the commit.
struct NewOrder {
  std::string id;
  std::string order_number;
  double total = 0;
};

// What a creation step announces of its rows, on the order's write after the order's own
// events: the screens hear of the order before the rows that came with it. Empty: nothing.
using StepAnnouncement = std::function<void(events::Announcer&)>;

// Rows that must commit with the order (a takeaway row, a delivery ticket, a deposit), and what
// announces them. It may refuse with any ApiError, which create_order throws unchanged after
// rolling everything back.
using CreationStep = std::function<StepAnnouncement(db::Write&, const NewOrder&)>;

// The caller's own check, run first on each attempt's write, before the idempotency key is
// looked up and the request checked: on the writers' connection, whose pages no other
// connection's commit has dropped. It may refuse with any ApiError, thrown unchanged, and set in
// its copy of the request what the caller's rights decide (may_discount).
using Admission = std::function<void(db::Database&, CreateOrderDto&)>;

// The order with its lines as stored. With a non-empty idempotency key, the order already
// stored under it is the answer instead, announced no second time. Throws OrderError:
// Invalid for a refused request (more than 500 lines, the first failing line), Db for a database
// failure, tried again only while the database is busy or locked (orders/retry.hpp); ApiError 403
// for a staff option that lowers a price without request.may_discount, 400 for a key or a staff
// option past its bound that names nothing stored; and what `admit` and `step` throw other than a
// database failure. Runs no transaction of the caller's: call it holding none.
OrderWithItems create_order(const events::Env& env, const CreateOrderDto& request,
                            const std::optional<std::string>& server_id, const CreationStep& step = {},
                            const Admission& admit = {});

}  // namespace zel::orders
