#pragma once
// The order statuses as SQL lists, for composing constant statements
// ("... AND status NOT IN " ZEL_ORDER_CLOSED_STATUSES). They sit in the base layer because the
// tables' board reads a table's open order too, below the order engine; orders/status.hpp, with
// the statuses themselves, exports them. The partial indexes of the open orders are written with
// the closed list, word for word.

// Paid or cancelled: the order is no longer open.
#define ZEL_ORDER_CLOSED_STATUSES "('paid', 'cancelled')"
// Every open status, named so that the status index serves.
#define ZEL_ORDER_OPEN_STATUSES \
  "('draft', 'sent', 'kitchen_accepted', 'preparing', 'ready', 'served', 'bill_requested')"
// Open and past the draft.
#define ZEL_ORDER_ACTIVE_STATUSES "('sent', 'kitchen_accepted', 'preparing', 'ready', 'served', 'bill_requested')"
// On the kitchen's queue: sent and not yet served.
#define ZEL_ORDER_KITCHEN_STATUSES "('sent', 'kitchen_accepted', 'preparing', 'ready')"
// On the queue and not yet ready.
#define ZEL_ORDER_COOKING_STATUSES "('sent', 'kitchen_accepted', 'preparing')"
