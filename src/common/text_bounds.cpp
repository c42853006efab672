/*
 * Refuses a text longer than `max`, counted in code points: at 3, "été" passes though it takes
 * five bytes.
 */
#include "common/text_bounds.hpp"

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/text.hpp"

namespace zel {

void check_new_text(std::string_view name, std::string_view text, std::size_t max) {
  if (code_point_count(text) > max) {
    throw ApiError::bad_request(fmt::format("texte trop long : {} ({} caracteres au plus)", name, max));
  }
}

}  // namespace zel
