#include "common/loaded_library.hpp"

namespace zel {

// Never closed: what the library set up, its threads included, lives as long as the program.
void* open_library(const char* file) { return ::dlopen(file, RTLD_NOW | RTLD_LOCAL); }

}  // namespace zel
