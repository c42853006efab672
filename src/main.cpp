#include "app/run.hpp"
#include "platform/code_pages.hpp"

namespace {

// Before the static initialisers, which already run through much of the code.
__attribute__((constructor(101))) void map_code_first() { zel::platform::map_program_code(); }

}  // namespace

// Read by jemalloc when the program is linked with it, ignored otherwise. Its own threads give
// freed pages back to the system within a second or so; by default they wait ten seconds and then
// for the next allocations of their arena, which a burst's arenas may never see again.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

int main(int argc, char** argv) { return zel::run(argc, argv); }
