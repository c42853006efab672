#include "common/ids.hpp"

#include <sys/random.h>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zel {
namespace {

// The system's random bytes for sixteen ids at a time: one system call per id cost more than the
// rest of making it, and an order makes one per line and per stock movement. 256 bytes is what
// the system hands over whole in one call.
class RandomBytes {
 public:
  void take(unsigned char* out, std::size_t count) {
    if (used_ + count > bytes_.size()) refill();
    std::memcpy(out, bytes_.data() + used_, count);
    // What was handed out is not kept.
    std::memset(bytes_.data() + used_, 0, count);
    used_ += count;
  }

 private:
  void refill() {
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
      const auto got = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::runtime_error("le generateur aleatoire du systeme a echoue");
      filled += static_cast<std::size_t>(got);
    }
    used_ = 0;
  }

  std::array<unsigned char, 256> bytes_{};
  std::size_t used_ = bytes_.size();
};

}  // namespace

std::string new_id() {
  thread_local RandomBytes random;
  boost::uuids::uuid id{};
  random.take(id.data, sizeof id.data);
  // Version 4 (random) and the RFC 4122 variant.
  id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0f) | 0x40);
  id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3f) | 0x80);
  return boost::uuids::to_string(id);
}

}  // namespace zel
