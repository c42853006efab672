#pragma once
// System libraries opened by their first use instead of linked: a start of the program maps
// none of them, nor the libraries they need.

#include <dlfcn.h>

#include <stdexcept>

namespace zel {

// Opens `file` (a soname) once and for good; nullptr when it cannot be opened.
void* open_library(const char* file);

// Sets `function` to the function `name` of `library`; false when the library lacks it.
template <class Function>
bool find_function(void* library, const char* name, Function& function) {
  void* address = ::dlsym(library, name);
  if (address == nullptr) return false;
  function = reinterpret_cast<Function>(address);
  return true;
}

// The functions `load` gives, loaded by the first call; nullptr when `load` throws
// std::runtime_error, and the next call tries again.
template <class Functions>
const Functions* load_once(Functions (*load)()) {
  try {
    // A static whose initialisation throws is initialised again by the next call.
    static const Functions loaded = load();
    return &loaded;
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

}  // namespace zel
