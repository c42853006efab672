/*
 * Runs test prints and print jobs through the API, with stub printers and refused ports as
 * targets. For each outcome it compares the reply, the print_jobs row, the printer's status and
 * the published event. Requests refused before sending must leave none of these traces, while a
 * connection that fails afterwards is recorded as a failed job.
 */
#include <gtest/gtest.h>

#include "printers/fixture.hpp"
#include "support/held_port.hpp"
#include "support/printer_stub.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class PrintJobs : public Printers {
 protected:
  HttpResponse job(const json& body, const HeaderList& headers) {
    return send("POST", "/api/print/jobs", body, headers);
  }
  // status|printer|document|error of the only logged job, "no row" without one
  std::string logged() {
    // In SQL, joining a NULL makes the whole text NULL, so the two columns that may be empty are
    // given the word NULL. The user's id comes last and has no such cover: a job is expected to
    // have one.
    return sql_text(
        "SELECT status || '|' || COALESCE(printer_id, 'NULL') || '|' || document_type || '|' || "
        "COALESCE(error_message, 'NULL') || '|' || created_by_user_id FROM print_jobs");
  }
};

TEST_F(PrintJobs, TestPrintsRecordTheirOutcomeOnThePrinterAndTheLog) {
  PrinterStub stub;
  const auto refused = free_port();
  struct Case {
    std::string name;
    PrinterSpec spec;
    unsigned status;
    std::string printer_status;
    std::string job_status;
    std::string event;
  };
  // The system printer has no address and still succeeds, since the address is required only for a
  // network connection. The refused port gives both the 400 reply and a logged failure.
  const std::vector<Case> cases = {
      {"network", {.port = stub.port()}, 200, "ok", "succes", "print.job.completed"},
      {"system printer sends nothing",
       {.connection_type = "system", .ip_address = std::nullopt},
       200,
       "ok",
       "succes",
       "print.job.completed"},
      {"refused", {.port = refused}, 400, "erreur", "echec", "print.job.failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = printer(c.spec);
    const auto reply = post("/api/printers/" + id + "/test", gerant.headers);
    EXPECT_EQ(reply.status, c.status);
    // The row was inserted with 't0' as updated_at, so matching the clock's time shows that the
    // test print wrote it along with the status.
    EXPECT_EQ(column(id, "status || updated_at"), c.printer_status + now_rfc3339(*clock));
    // A new printer is registered for every case, so filtering by its id leaves out the jobs of
    // the earlier ones.
    const auto jobs =
        std::to_string(count("print_jobs WHERE printer_id = ? AND document_type = 'test' "
                             "AND status = ? AND created_by_user_id = ?",
                             id, c.job_status, gerant.id));
    EXPECT_EQ(jobs, "1");
    // Taking the events also empties the list, so the next case again expects exactly one.
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, c.event);
    EXPECT_EQ(events[0].data.at("document_type"), "test");
    if (c.status == 400) {
      const auto message = reply.json().at("error").get<std::string>();
      EXPECT_TRUE(message.starts_with("connexion impossible a 127.0.0.1:" + std::to_string(refused) + " : "));
      // The caller and the log must be given the same message.
      EXPECT_EQ(sql_text("SELECT error_message FROM print_jobs WHERE printer_id = ?", id), message);
    }
  }
  // Of the three cases only the network one reaches the stub, with the test page and its cut.
  const auto pages = stub.documents();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), 53u);
}

TEST_F(PrintJobs, RefusalsBeforeSendingRecordNothing) {
  // The default connection is "network", so the missing address matters here. The ports lie just
  // outside what is allowed at the low end and beyond 65535 at the high end.
  const auto no_address = printer({.ip_address = std::nullopt});
  const auto bad_port = printer({.port = 70000});
  const auto zero_port = printer({.port = 0});
  struct Case {
    std::string name;
    std::string target;
    json body;  // a job's body, or null for a test print
    HeaderList headers;
    unsigned status;
    std::string reply;
  };
  // The serveur's test targets the printer without an address and still gets 403, so the role is
  // checked before the printer's settings. The long text has 65537 characters, one over the limit.
  const std::vector<Case> cases = {
      {"test without address", "/api/printers/" + no_address + "/test", nullptr, admin.headers, 400,
       R"({"error":"adresse IP requise"})"},
      {"job without address",
       "/api/print/jobs",
       {{"printer_id", no_address}, {"document_type", "recu"}},
       serveur.headers,
       400,
       R"({"error":"adresse IP requise"})"},
      {"test port out of range", "/api/printers/" + bad_port + "/test", nullptr, admin.headers, 400,
       R"({"error":"port invalide"})"},
      {"job port zero",
       "/api/print/jobs",
       {{"printer_id", zero_port}, {"document_type", "cuisine"}},
       serveur.headers,
       400,
       R"({"error":"port invalide"})"},
      {"test unknown printer", "/api/printers/absent/test", nullptr, admin.headers, 404,
       R"({"error":"imprimante introuvable"})"},
      {"job unknown printer",
       "/api/print/jobs",
       {{"printer_id", "absent"}, {"document_type", "cuisine"}},
       serveur.headers,
       404,
       R"({"error":"imprimante introuvable"})"},
      {"test by a serveur", "/api/printers/" + no_address + "/test", nullptr, serveur.headers, 403,
       R"({"error":"action non autorisee pour ce role"})"},
      {"job without token", "/api/print/jobs", {{"document_type", "recu"}}, {}, 401, R"({"error":"non autorise"})"},
      {"text too long",
       "/api/print/jobs",
       {{"document_type", "recu"}, {"raw_text", std::string(65'537, 'x')}},
       serveur.headers,
       400,
       R"x({"error":"texte trop long : raw_text (65536 caracteres au plus)"})x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = c.body.is_null() ? post(c.target, c.headers) : job(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.reply);
  }
  EXPECT_EQ(count("print_jobs"), 0);
  // 'inconnu' is the status a printer has from its insertion, so no refusal may have touched it.
  EXPECT_EQ(count("printers WHERE status <> 'inconnu'"), 0);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(job({{"printer_id", "x"}}, {}).status, 422u);  // no document_type: the body's refusal first
}

TEST_F(PrintJobs, JobsPrintTheCallersTextAndLogIt) {
  PrinterStub stub;
  const auto network = printer({.port = stub.port()});
  const auto system = printer({.connection_type = "system"});
  const auto livreur = staff_member("livreur");
  struct Case {
    std::string name;
    json body;
    std::string logged;
  };
  // A missing raw_text still sends the cut, so the printer receives a document. A job with a null
  // printer_id, or for a system printer, sends nothing and is logged as a success all the same.
  const std::vector<Case> cases = {
      {"ticket",
       {{"printer_id", network}, {"document_type", "cuisine"}, {"order_id", "o1"}, {"raw_text", "2 x Cafe\n"}},
       "succes|" + network + "|cuisine|NULL|" + livreur.id},
      {"no text: the cut alone",
       {{"printer_id", network}, {"document_type", "bar"}},
       "succes|" + network + "|bar|NULL|" + livreur.id},
      {"no printer", {{"document_type", "recu"}, {"printer_id", nullptr}}, "succes|NULL|recu|NULL|" + livreur.id},
      {"system printer",
       {{"printer_id", system}, {"document_type", "recu"}, {"raw_text", "x"}},
       "succes|" + system + "|recu|NULL|" + livreur.id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(job(c.body, livreur.headers).body, R"({"ok":true})");
    EXPECT_EQ(logged(), c.logged);
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "print.job.completed");
    // The query has no condition and needs the log to hold just this job.
    EXPECT_EQ(events[0].data.at("job_id"), sql_text("SELECT id FROM print_jobs"));
    // Clears the log so that the next case's logged() again reads a single row.
    sql("DELETE FROM print_jobs");
  }
  // Only the first two of the four jobs go to the network printer, in the order they were sent.
  EXPECT_EQ(stub.documents(2), (std::vector<std::string>{"2 x Cafe\r\n" + kCut, kCut}));
  // Ordinary jobs leave the printer's status alone; test prints are what update it.
  EXPECT_EQ(column(network, "status"), "inconnu");
}

TEST_F(PrintJobs, AFailedJobIsLoggedAndAnswered400) {
  const auto refused = printer({.port = free_port()});
  const auto reply = job({{"printer_id", refused}, {"document_type", "cuisine"}, {"raw_text", "x"}}, serveur.headers);
  EXPECT_EQ(reply.status, 400u);
  // The logged error is compared with the one in the reply, so both must stay the same text.
  EXPECT_EQ(logged(),
            "echec|" + refused + "|cuisine|" + reply.json().at("error").get<std::string>() + "|" + serveur.id);
  EXPECT_EQ(event_names(), std::vector<std::string>{"print.job.failed"});
}

TEST_F(PrintJobs, TheLogShowsThe200NewestWithEveryKey) {
  // Makes 250 jobs one second apart, j1 at 09:00:01 and j250 at 09:04:10. The newest 200 are
  // therefore j250 down to j51. Sorted by id as text, j99 would come first, so the check depends
  // on the time order.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO print_jobs (id, document_type, status, created_at) "
      "SELECT 'j' || i, 'recu', 'succes', printf('2026-03-14T09:%02d:%02d+00:00', i / 60, i % 60) FROM n");
  const auto reply = client.get("/api/print/logs", serveur.headers);
  ASSERT_EQ(reply.status, 200u);
  const auto rows = reply.json();
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.front().at("id"), "j250");
  EXPECT_EQ(rows.back().at("id"), "j51");
  std::vector<std::string> keys;
  // ordered_json keeps the keys in the order of the reply, where json would sort them. The object
  // is held in a variable because items() only refers to it during the loop.
  const auto newest = nlohmann::ordered_json::parse(reply.body).front();
  for (const auto& [key, value] : newest.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "printer_id", "document_type", "order_id", "status", "error_message",
                                            "created_by_user_id", "created_at"}));
  // An empty value must be sent as null and not left out: at() throws when the key is absent.
  EXPECT_TRUE(rows.front().at("printer_id").is_null());
  EXPECT_EQ(client.get("/api/print/logs").status, 401u);
}

}  // namespace
}  // namespace zel::test
