#pragma once
// A movement entered by hand: one write transaction for the journal row, the level, the
// item's read-back and the activity row "stock.<type>".

#include <optional>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "events/sink.hpp"
#include "stock/item.hpp"
#include "stock/movement.hpp"

namespace zel::stock {

// The item as it stands after the commit, announced as "stock.updated" with its new level (and
// its name when it is now short); none (and nothing written) when it is gone. Throws
// db::DbError: an unknown item or user rolls everything back.
std::optional<StockItem> record_manual_movement(db::Pool& pool, const Clock& clock, events::Sink& sink,
                                                const Movement& movement);

}  // namespace zel::stock
