/*
 * Finds or creates the secret that build_app_state stores as jwt_secret. The environment wins;
 * otherwise the first start writes a file in the data folder and later starts read it back, so the
 * value survives a restart. Failures throw, and run_startup reports them.
 */
#include "app/signing_secret.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/random.hpp"
#include "common/utf8.hpp"

namespace zel {
namespace {

constexpr const char* kSecretFile = "jwt_secret";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string signing_secret(const std::filesystem::path& data_dir) {
  if (const char* env = std::getenv("ZEL_DAVUD_JWT_SECRET"); env != nullptr && *env != '\0' && is_valid_utf8(env)) {
    return env;
  }
  const auto path = data_dir / kSecretFile;
  // O_EXCL settles a race between two first starts: one creates, the other reads.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const auto secret = random_hex(32);
    const bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    const bool closed = ::close(fd) == 0;
    // A file cut short would be found by the next start and refused below, so it goes and the next
    // start can create another.
    if (!written || !closed) {
      std::filesystem::remove(path);
      throw std::runtime_error("impossible d'enregistrer le secret de signature");
    }
    return secret;
  }
  if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), path.string());
  auto secret = read_file(path);
  // Hex of 32 bytes takes 64 characters.
  if (secret.size() < 64) throw std::runtime_error("le secret de signature enregistre est invalide");
  return secret;
}

}  // namespace zel
