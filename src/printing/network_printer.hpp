#pragma once
// Raw ESC/POS printing over TCP: the text with CR LF line ends, then a full cut. Nothing here
// knows printers or jobs; the caller records the outcome.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::printing {

inline constexpr std::uint16_t kDefaultPrinterPort = 9100;

struct PrintLimits {
  std::chrono::milliseconds connect{4000};  // name resolution and every attempt together
  std::chrono::milliseconds write{4000};    // counted once the connection stands
};

// The bytes sent for `text`: its control bytes dropped but TAB, LF and CR (DEL too), each LF
// preceded by CR, then GS V 0. Only the server issues printer commands.
std::string escpos_payload(std::string_view text);

// Delivers `text` to ip:port; on failure the French message naming "ip:port":
// "delai depasse en connectant a {}", "connexion impossible a {} : {}",
// "delai depasse en envoyant les donnees a {}", "echec d'ecriture vers {} : {}".
// Blocks its thread up to the two limits.
std::optional<std::string> send_to_network_printer(const std::string& ip, std::uint16_t port, std::string_view text,
                                                   PrintLimits limits = {});

}  // namespace zel::printing
