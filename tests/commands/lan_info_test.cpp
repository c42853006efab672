/*
 * Checks how the LAN address is picked from a routing table and a list of interface addresses, and
 * how the screens' addresses are built on it. The tables are texts in the layout of Linux's
 * /proc/net/route, made by routes(), so the result does not depend on the machine's own network.
 * The first test calls the choice directly; the fixture then places the same choice inside
 * get_lan_info and goes through the dispatcher.
 */
#include <gtest/gtest.h>

#include "commands/fixture.hpp"
#include "commands/lan_info.hpp"
#include "platform/network.hpp"

namespace zel {
namespace {

using nlohmann::json;

constexpr const char* kTitles = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Only the interface and the destination vary; the other columns are filler. Destination 00000000
// marks the default route. Others are hexadecimal with the bytes reversed: 0001A8C0 reads
// C0.A8.01.00, that is 192.168.1.0. With no rows the title line remains, which is not the same
// case as an empty text.
std::string routes(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::string table = kTitles;
  for (const auto& [interface, destination] : rows) {
    table += std::string(interface) + "\t" + destination + "\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  }
  return table;
}

TEST(LanAddress, TheFirstAddressOfAnInterfaceWithTheDefaultRoute) {
  using platform::InterfaceAddress;
  // docker0 comes before eth0, so taking the first address that is not loopback would give the
  // wrong answer. The second eth0 address shows that the first of an interface wins.
  const std::vector<InterfaceAddress> addresses = {{"lo", "127.0.0.1"},
                                                   {"docker0", "172.17.0.1"},
                                                   {"eth0", "192.168.1.20"},
                                                   {"eth0", "192.168.1.21"},
                                                   {"wlan0", "10.0.0.5"}};
  const std::vector<std::tuple<const char*, std::string, std::vector<InterfaceAddress>, const char*>> cases = {
      {"une seule route par defaut", routes({{"eth0", "00000000"}, {"docker0", "000011AC"}}), addresses,
       "192.168.1.20"},
      {"l'ordre des interfaces compte", routes({{"wlan0", "00000000"}, {"eth0", "00000000"}}), addresses,
       "192.168.1.20"},
      {"pas de route par defaut", routes({{"eth0", "0001A8C0"}}), addresses, "127.0.0.1"},
      {"pas de reseau", routes({}), {}, "127.0.0.1"},
      {"table illisible", "", addresses, "127.0.0.1"},
      {"route sans adresse IPv4", routes({{"ppp0", "00000000"}}), addresses, "127.0.0.1"},
  };
  for (const auto& [name, table, listed, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::pick_lan_ipv4(table, listed), expected);
  }
}

class LanInfo : public test::CommandsTest {
 protected:
  // The lambda captures this and reads both members when the command runs, not here. They are
  // initialised only after the base class, so it must not be called during construction.
  LanInfo()
      : test::CommandsTest(test::with_run(commands::desktop_commands(), "get_lan_info", commands::lan_info_with([this] {
                                            return platform::pick_lan_ipv4(table, addresses);
                                          }))) {}

  std::string table = routes({{"eth0", "00000000"}});
  std::vector<platform::InterfaceAddress> addresses = {{"lo", "127.0.0.1"}, {"eth0", "192.168.1.20"}};
};

TEST_F(LanInfo, TheScreensAddressesAreBuiltOnTheLanAddress) {
  EXPECT_EQ(value_of("get_lan_info"), (json{{"ip", "192.168.1.20"},
                                            {"port", 4180},
                                            {"client_url", "http://192.168.1.20:4180/t/"},
                                            {"kitchen_url", "http://192.168.1.20:4180/kitchen"},
                                            {"server_url", "http://192.168.1.20:4180/server"},
                                            {"service_url", "http://192.168.1.20:4180/service"}}));
  // The next call sees the emptied list, as the address is worked out again for each call; the
  // route alone gives no address, so the loopback one is used.
  addresses.clear();
  EXPECT_EQ(value_of("get_lan_info")["client_url"], "http://127.0.0.1:4180/t/");
}

}  // namespace
}  // namespace zel
