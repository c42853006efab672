#pragma once
// The short codes told to guests, drawn uniformly from the system's secure random source.

#include <string>

namespace zel::tables {

// "000000" to "999999": the code with which another phone joins a guest session.
std::string random_six_digit_code();

// "0000" to "9999": the code with which guests join a table service.
std::string random_four_digit_code();

}  // namespace zel::tables
