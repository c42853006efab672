#pragma once
// Files carried inside the program: the schema migrations, the web interface and the database
// of a fresh data folder.

#include <array>
#include <span>
#include <string_view>

namespace zel::embedded {

struct File {
  std::string_view path;  // relative to the embedded folder, "/"-separated
  std::string_view bytes;
  std::array<unsigned char, 48> sha384;  // of the bytes, taken at build time
};

namespace migrations {
std::span<const File> files();
}
namespace dist {
std::span<const File> files();
}
// "zel-davud.db": the database of a fresh data folder, written by the build.
namespace fresh_database {
std::span<const File> files();
}

}  // namespace zel::embedded
