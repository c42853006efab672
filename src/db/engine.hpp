#pragma once

namespace zel::db {

// Process-wide settings of the SQLite library, made once, before any connection opens: once the
// library has started it refuses them and keeps its defaults.
// - A sort larger than a few pages (the kitchen queue's lines, a list's ORDER BY) keeps its rows
//   in small allocations rather than in one buffer grown by doubling: past the allocator's
//   mapping threshold such a buffer is mapped and unmapped at every statement, and each
//   unmapping makes every core running the process flush its address translations, short
//   answers included.
// - No memory statistics: they take one lock of the whole library at every allocation, which the
//   readers' threads then queue for. Without them SQLite's soft heap limit counts nothing, so
//   the page caches keep within their budget by their sizes alone (db/page_cache.hpp).
// - A readers' thread holds the library's locks at the ordinary level (common/thread_level.hpp).
void configure_engine();

}  // namespace zel::db
