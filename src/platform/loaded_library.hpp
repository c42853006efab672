#pragma once
// System libraries opened by their first use instead of linked: a start of the program maps
// none of them, nor the libraries they need.

#include <dlfcn.h>

namespace zel::platform {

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

}  // namespace zel::platform
