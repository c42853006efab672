#pragma once
// The menu tests' server, clock and event reading, with sessions of the two managing roles and
// of a waiter, for the display contents and the promotional media.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/menu_fixture.hpp"

namespace zel::test {

class DisplayFixture : public MenuFixture {
 protected:
  struct Refusal {
    std::string body;
    unsigned status;
    std::string reply;  // how the reply starts
  };

  // Moves the fixed clock to that RFC 3339 instant.
  void at(const std::string& instant) { clock->advance(parse_rfc3339(instant).value() - clock->now()); }

  // 400 with exactly that message; 500 with the database's text, which holds it.
  static void expect_error(const HttpResponse& r, unsigned status, const std::string& error) {
    EXPECT_EQ(r.status, status);
    const auto message = r.json()["error"].get<std::string>();
    if (status == 500) {
      EXPECT_NE(message.find(error), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, error);
    }
  }

  // Each body refused by the reader.
  void expect_unread(const std::string& method, const std::string& target, const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.body);
      const auto r = client.send_json(method, target, c.body, gerant);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body.substr(0, c.reply.size()), c.reply) << r.body;
    }
  }

  // 403 for a waiter, 401 without a token, whatever the body.
  void expect_managers_only(const std::string& method, const std::string& target, const std::string& body) {
    SCOPED_TRACE(method + " " + target);
    const auto waiter = client.send_json(method, target, body, serveur);
    EXPECT_EQ(waiter.status, 403u);
    EXPECT_EQ(waiter.body, R"({"error":"action non autorisee pour ce role"})");
    const auto anonymous = client.send_json(method, target, body, {});
    EXPECT_EQ(anonymous.status, 401u);
    EXPECT_EQ(anonymous.body, R"({"error":"non autorise"})");
  }

  HeaderList gerant = new_staff_session(server.state(), "gerant");
  HeaderList serveur = new_staff_session(server.state(), "serveur");
};

}  // namespace zel::test
