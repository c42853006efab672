#include "common/same_bytes.hpp"

namespace zel {

bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Read through volatile, so that the compiler can neither stop at the first difference nor
  // turn the loop into a comparison that does.
  const volatile char* left = a.data();
  const volatile char* right = b.data();
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(left[i] ^ right[i]);
  return difference == 0;
}

}  // namespace zel
