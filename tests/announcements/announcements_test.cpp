/*
 * Checks how a reply of the hosted service becomes the announcement shown to staff, first on
 * parsed JSON alone and then over HTTP. The direct tests feed records to the parser and compare
 * what to_json writes, so they fix both the defaults and the shape sent on. The route tests set a
 * reply on a local stub, ask through the server and then look at the answer and at the requests
 * the stub recorded. A reply that cannot be used counts as no announcement, not as an error.
 */
#include <gtest/gtest.h>

#include "announcements/announcement.hpp"
#include "support/hosted_stub.hpp"
#include "support/server_fixture.hpp"

namespace zel::announcements {
namespace {

using nlohmann::json;

// Gives the text "null" where there is no announcement, so one string comparison covers both
// outcomes. The argument must be valid JSON, as json::parse throws otherwise; a body that is not
// JSON is tried over the route instead.
std::string read(const char* hosted_reply) {
  const auto a = announcement_of_reply(json::parse(hosted_reply));
  return a ? a->to_json().dump() : "null";
}

// The whole text is compared, so a member added, renamed or left out fails here. Keys stand in
// alphabetical order because nlohmann::json sorts them.
TEST(Announcements, AMinimalRecordTakesEveryDefault) {
  EXPECT_EQ(read(R"({"hasAnnouncement":true,"announcement":{"id":"a1","title":"T","message":"M"}})"),
            R"({"accent":"blue","ctaAction":null,"ctaLabel":null,"dismissible":true,"id":"a1","imageUrl":null,)"
            R"("message":"M","placement":"dashboard_top_banner","priority":0,"template":"compact_banner","title":"T",)"
            R"("type":"product"})");
}

// Only the boolean true counts: the text "true" and the number 1 are refused even beside a valid
// record. The record must be an object with a text id, so the id 7 gives nothing, and a reply that
// is itself an array or a bare true must not throw.
TEST(Announcements, ThereIsOneOnlyWhenTheReplySaysSoAndTheRecordHasATextId) {
  for (const char* reply : {
           R"({"hasAnnouncement":false,"announcement":{"id":"a1"}})",
           R"({"hasAnnouncement":"true","announcement":{"id":"a1"}})",
           R"({"hasAnnouncement":1,"announcement":{"id":"a1"}})",
           R"({"hasAnnouncement":true})",
           R"({"hasAnnouncement":true,"announcement":null})",
           R"({"hasAnnouncement":true,"announcement":["a1"]})",
           R"({"hasAnnouncement":true,"announcement":{"id":7}})",
           R"({"hasAnnouncement":true,"announcement":{"title":"T"}})",
           R"({"announcement":{"id":"a1"}})",
           R"([{"hasAnnouncement":true}])",
           R"(true)",
       }) {
    EXPECT_EQ(read(reply), "null") << reply;
  }
}

// A member of the wrong type falls back to its own default and leaves the record valid. Numbers
// are not converted: 3.0 is a float and gives 0, as does 9223372036854775808, one past the largest
// signed 64-bit integer. An empty text is still a text, so a placement of "" stays "" while 12
// becomes dashboard_top_banner. Texts are not trimmed either, as the spaces around the image
// address show.
TEST(Announcements, EachMemberTakesItsTypeOrItsDefault) {
  struct Case {
    const char* members;  // added to {"id":"a"}
    const char* field;
    const char* value;
  };
  const Case cases[] = {
      {R"("priority":5)", "priority", "5"},
      {R"("priority":-2)", "priority", "-2"},
      {R"("priority":3.0)", "priority", "0"},
      {R"("priority":9223372036854775808)", "priority", "0"},
      {R"("priority":"5")", "priority", "0"},
      {R"("placement":"")", "placement", R"("")"},
      {R"("placement":12)", "placement", R"("dashboard_top_banner")"},
      {R"("template":"hero")", "template", R"("hero")"},
      {R"("type":null)", "type", R"("product")"},
      {R"("accent":"red")", "accent", R"("red")"},
      {R"("title":"")", "title", R"("")"},
      {R"("message":{"x":1})", "message", R"("")"},
      {R"("dismissible":false)", "dismissible", "false"},
      {R"("dismissible":"non")", "dismissible", "true"},
      {R"("imageUrl":null)", "imageUrl", "null"},
      {R"("imageUrl":3)", "imageUrl", "null"},
      {R"("imageUrl":" https://x/y.png ")", "imageUrl", R"(" https://x/y.png ")"},
      {R"("ctaLabel":"Voir")", "ctaLabel", R"("Voir")"},
      {R"("ctaAction":"open_external")", "ctaAction", R"("open_external")"},
  };
  for (const auto& c : cases) {
    const auto record = json::parse(std::string(R"({"id":"a",)") + c.members + "}");
    const auto a = parse_announcement(record);
    ASSERT_TRUE(a) << c.members;
    EXPECT_EQ(a->to_json()[c.field].dump(), c.value) << c.members;
  }
}

TEST(Announcements, UnknownMembersAreDropped) {
  const auto a = parse_announcement(json::parse(R"({"id":"a","extra":1,"starts_at":"2026"})"));
  ASSERT_TRUE(a);
  // Twelve is the full set of members, the same as in the minimal record, so neither starts_at nor
  // extra got through.
  EXPECT_EQ(a->to_json().size(), 12u);
  EXPECT_FALSE(a->to_json().contains("extra"));
}

}  // namespace
}  // namespace zel::announcements

// Over the route, against the local stand-in of the hosted service.
namespace zel {
namespace {

constexpr const char* kFunction = "/functions/v1/get-active-announcement";

class AnnouncementRoute : public test::ServerFixture {
 protected:
  // The server of the base class already exists here, so its data directory can be handed to the
  // stub before a test sends its first request.
  AnnouncementRoute() { stub.configure(server.data_dir()); }
  test::HttpResponse active() { return client.get("/api/announcements/active", staff_member("caissier").headers); }
  test::HostedStub stub;
};

TEST_F(AnnouncementRoute, AsksForTheDashboardBannerAndPassesItOn) {
  stub.on(kFunction, {200, R"({"hasAnnouncement":true,"announcement":{"id":"a1","title":"T","priority":2}})"});
  const auto r = active();
  // The record has no message, and the route answers with "" for it: the defaults apply here as
  // they do in the direct tests.
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"announcement":{"accent":"blue","ctaAction":null,"ctaLabel":null,"dismissible":true,"id":"a1",)"
                    R"("imageUrl":null,"message":"","placement":"dashboard_top_banner","priority":2,)"
                    R"("template":"compact_banner","title":"T","type":"product"}})");
  // One call from the screen makes exactly one call to the service. The screen sends no placement;
  // the server adds it, with the application's name and version.
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"appName":"Mirvo","appVersion":"0.1.0","placement":"dashboard_top_banner"})");
}

// A plain no, a server error, a body that is not JSON and an empty 404 all reach the screen as
// status 200 with a null announcement, so it has one case to handle and no error to show.
TEST_F(AnnouncementRoute, EveryFailureIsNoAnnouncement) {
  const test::StubReply replies[] = {
      {200, R"({"hasAnnouncement":false,"announcement":{"id":"a1"}})"},
      {500, R"({"error":"x"})"},
      {200, "pas du json"},
      {404, ""},
  };
  for (const auto& reply : replies) {
    stub.on(kFunction, reply);
    const auto r = active();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"announcement":null})") << reply.body;
  }
}

// The empty request list shows that the session is checked before the service is called; a 401
// alone would not prove that order.
TEST_F(AnnouncementRoute, OnlyStaffAskAndAStrangerCausesNoCall) {
  const auto r = client.get("/api/announcements/active");
  EXPECT_EQ(r.status, 401u);
  EXPECT_EQ(r.body, R"({"error":"non autorise"})");
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace zel
