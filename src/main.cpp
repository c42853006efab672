#include "app/run.hpp"
#include "platform/code_pages.hpp"

namespace {

// Before the static initialisers, which already run through much of the code.
__attribute__((constructor(101))) void map_code_first() { zel::platform::map_program_code(); }

}  // namespace

// Read by jemalloc when the program is linked with it, ignored otherwise. Its own threads give
// freed pages back to the system over five seconds, within the ten a burst is given to pass; by
// default only the next allocations of their arena do, which a burst's arenas may never see. Each
// purge flushes every core's address translations: a shorter decay purges more often.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:5000,muzzy_decay_ms:0";
}

int main(int argc, char** argv) { return zel::run(argc, argv); }
