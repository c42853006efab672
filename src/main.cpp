#include "app/run.hpp"
#include "platform/code_pages.hpp"

namespace {

// Before the static initialisers, which already run through much of the code.
__attribute__((constructor(101))) void map_code_first() { zel::platform::map_program_code(); }

}  // namespace

int main(int argc, char** argv) { return zel::run(argc, argv); }
