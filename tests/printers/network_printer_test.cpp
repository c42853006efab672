/*
 * Sends texts to stub printers on the local machine and compares the bytes received, or the error
 * returned when sending fails. An empty optional means success; otherwise it holds the message,
 * which names the address and port.
 */
#include <gtest/gtest.h>

#include "printing/network_printer.hpp"
#include "printing/print_job.hpp"
#include "support/held_port.hpp"
#include "support/printer_stub.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using printing::send_to_network_printer;

TEST(NetworkPrinter, SendsTheTextWithCrLfAndTheCut) {
  struct Case {
    std::string name;
    std::string text;
    std::string wire;
  };
  // Each line feed gains a carriage return even if one precedes it, hence "\r\r\n". Control bytes
  // other than tab and line feed are dropped, but the printable characters after them stay. The
  // length 7 keeps the NUL inside the string, and "B" stands apart because "\x01B" would read as
  // one escape.
  const std::vector<Case> cases = {
      {"empty", "", kCut},
      {"two lines", "A\nB", "A\r\nB" + kCut},
      {"existing CR LF", "A\r\nB", "A\r\r\nB" + kCut},
      {"UTF-8 kept", "\xc3\xa9", "\xc3\xa9" + kCut},
      {"three line feeds", "X\n\n\n", "X\r\n\r\n\r\n" + kCut},
      {"tab kept", "1\tCafe", "1\tCafe" + kCut},
      {"commands dropped", std::string("\x1b@\x1bp\x00\x19\xfa", 7) + "A\x7f\x1d" + "V\x01" + "B",
       std::string("@p\xfa") + "AVB" + kCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterStub printer;
    EXPECT_EQ(send_to_network_printer("127.0.0.1", printer.port(), c.text), std::nullopt);
    EXPECT_EQ(printer.documents(), std::vector<std::string>{c.wire});
  }
}

TEST(NetworkPrinter, TheTestPageIs53BytesOnTheWire) {
  PrinterStub printer;
  ASSERT_EQ(send_to_network_printer("127.0.0.1", printer.port(), printing::kTestPage), std::nullopt);
  const auto documents = printer.documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].size(), 53u);
  EXPECT_EQ(documents[0], "*** TEST ZEL DAVUD ***\r\nImpression reseau OK\r\n\r\n\r\n" + kCut);
}

TEST(NetworkPrinter, WhatThePrinterSendsIsDrainedAndTheTicketArrivesWhole) {
  PrinterStub printer(PrinterStub::Behaviour::Greets);
  // Closing a socket with unread input can reset the connection and lose the end of what was sent,
  // so a large ticket is compared whole.
  const std::string ticket(200'000, 'T');
  ASSERT_EQ(send_to_network_printer("localhost", printer.port(), ticket), std::nullopt);
  const auto documents = printer.documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0], ticket + kCut);
}

TEST(NetworkPrinter, FailuresNameTheAddress) {
  const auto refused = free_port();
  const auto address = "127.0.0.1:" + std::to_string(refused);
  const auto error = send_to_network_printer("127.0.0.1", refused, "x");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("connexion impossible a " + address + " : ")) << *error;
  // Something must follow the prefix: the message has to give the system's reason as well.
  EXPECT_GT(error->size(), ("connexion impossible a " + address + " : ").size());

  PrinterStub reset(PrinterStub::Behaviour::Resets);
  // Eight mebibytes are meant to outlast the socket buffers, so that the reset arrives while data
  // is still being written.
  const auto broken = send_to_network_printer("127.0.0.1", reset.port(), std::string(8 << 20, 'x'));
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->starts_with("echec d'ecriture vers 127.0.0.1:" + std::to_string(reset.port()) + " : "))
      << *broken;
}

TEST(NetworkPrinter, TheLimitsEndAConnectNeverAnsweredAndAPeerThatNeverReads) {
  const printing::PrintLimits short_limits{.connect = 300ms, .write = 300ms};
  FullBacklog full;
  EXPECT_EQ(send_to_network_printer("127.0.0.1", full.port(), "x", short_limits),
            "delai depasse en connectant a 127.0.0.1:" + std::to_string(full.port()));

  PrinterStub deaf(PrinterStub::Behaviour::NeverReads);
  // With nobody reading, 64 MiB cannot all fit in the socket buffers, so the write blocks until
  // its limit of 300 ms.
  EXPECT_EQ(send_to_network_printer("127.0.0.1", deaf.port(), std::string(64 << 20, 'x'), short_limits),
            "delai depasse en envoyant les donnees a 127.0.0.1:" + std::to_string(deaf.port()));
}

}  // namespace
}  // namespace zel::test
