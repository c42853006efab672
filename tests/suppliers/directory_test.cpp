/*
 * Covers creating, updating, deactivating and listing suppliers through the API. Creation trims
 * the name and refuses an empty one, whereas an update stores texts as they come and treats null
 * differently from field to field. Most checks compare the reply, or the list, with a complete
 * expected record, so that a field changed by mistake fails the test too. The refusal tables also
 * fix the order of the checks: body shape first, then token, role, values and last the database's
 * own constraints.
 */
#include <gtest/gtest.h>

#include "suppliers/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class SupplierDirectory : public SupplierDesk {
 protected:
  // Sends as the gerant and returns the raw response, since callers need refusals as well as
  // updated records.
  HttpResponse update(const std::string& id, const json& body) {
    return send("PATCH", "/api/suppliers/" + id, body, gerant.headers);
  }
  json listed() {
    const auto r = get("/api/suppliers", admin.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
};

TEST_F(SupplierDirectory, CreationTrimsTheNameAndStoresTheRestAsSent) {
  struct Case {
    std::string name;
    json body;
    json expected;  // members of the reply
  };
  // Only the name is trimmed, and of Unicode spaces as well as ASCII ones: a no-break space in
  // front and an ideographic space with a newline behind all go. Notes keep their blanks, and an
  // empty text is not turned into null. The array form runs name, phone, email, address, contact
  // person, category, notes, and may stop after the name.
  const std::vector<Case> cases = {
      {"defaults",
       {{"name", "  Boucherie Ali  "}},
       {{"name", "Boucherie Ali"}, {"phone", nullptr}, {"category", "autre"}, {"notes", nullptr}, {"active", 1}}},
      {"unicode white space", {{"name", "\u00a0Marche\u3000\n"}}, {{"name", "Marche"}}},
      {"empty texts stay empty",
       {{"name", "Gaz"}, {"phone", ""}, {"email", ""}, {"notes", " x "}, {"category", "gaz_charbon"}},
       {{"phone", ""}, {"email", ""}, {"notes", " x "}, {"category", "gaz_charbon"}}},
      {"nulls",
       {{"name", "Riz"}, {"phone", nullptr}, {"address", nullptr}},
       {{"phone", nullptr}, {"address", nullptr}}},
      {"array of one", json::array({"Poissonnerie"}), {{"name", "Poissonnerie"}, {"category", "autre"}}},
      {"array of seven",
       json::array({"Epicier", "034", "e@x", "Rue 1", "Rabe", "epices", "n"}),
       {{"phone", "034"},
        {"email", "e@x"},
        {"address", "Rue 1"},
        {"contact_person", "Rabe"},
        {"category", "epices"},
        {"notes", "n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto supplier = created_supplier(c.body);
    // Checks the members a case names and no others, so each case can stay on its own point.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(supplier[key], value) << key;
    // Equal times at creation give the update test its baseline: a later difference can only come
    // from an update.
    EXPECT_EQ(supplier["created_at"], supplier["updated_at"]);
  }
  const std::vector<std::string> keys = {"id",       "name",  "phone",  "email",      "address",   "contact_person",
                                         "category", "notes", "active", "created_at", "updated_at"};
  std::vector<std::string> got;
  // The plain json type sorts its keys, which would hide the order in which the reply writes them.
  // Parsing the raw body again with the ordered type keeps it.
  const auto ordered = nlohmann::ordered_json::parse(get("/api/suppliers", admin.headers).body)[0];
  for (const auto& entry : ordered.items()) {
    got.push_back(entry.key());
  }
  EXPECT_EQ(got, keys);
}

TEST_F(SupplierDirectory, CreationRefusalsWriteNothing) {
  const auto caissier = staff_member("caissier");
  struct Case {
    std::string name;
    std::string body;
    HeaderList headers;
    unsigned status;
    std::string reply_start;
  };
  // Replies are compared by their beginning only. What follows this prefix depends on the field
  // and the parser, and the constraint message below is likewise cut after the first category.
  const std::string deserialize = "Failed to deserialize the JSON body into the target type: ";
  const std::string check =
      R"({"error":"error returned from database: (code: 275) CHECK constraint failed: category IN ('viande', )";
  // The first rows carry no token and still get 422, so the body is read before the caller is
  // known; with a good body the missing token gives 401. A name of blanks trims to nothing and is
  // refused like an empty one, and 201 characters is one past the limit. The category is left to
  // the database, hence 500 and not 400. The one literal with the x delimiter needs it because its
  // text contains a closing parenthesis followed by a quote.
  const std::vector<Case> cases = {
      {"no name, no token", R"({"phone":"1"})", {}, 422, deserialize},
      {"null category, no token", R"({"name":"A","category":null})", {}, 422, deserialize},
      {"number as phone", R"({"name":"A","phone":12})", gerant.headers, 422, deserialize},
      {"empty array", "[]", gerant.headers, 422, deserialize},
      {"name twice", R"({"name":"A","name":"B"})", gerant.headers, 422, deserialize},
      {"not JSON", "{", {}, 400, "Failed to parse the request body as JSON: "},
      {"no token", R"({"name":"A"})", {}, 401, kUnauthorized},
      {"caissier", R"({"name":"A"})", caissier.headers, 403, kForbidden},
      {"blank name", R"({"name":" \t "})", gerant.headers, 400, R"({"error":"le nom est requis"})"},
      {"empty name", R"({"name":""})", gerant.headers, 400, R"({"error":"le nom est requis"})"},
      {"name too long", json{{"name", std::string(201, 'a')}}.dump(), gerant.headers, 400,
       R"x({"error":"texte trop long : name (200 caracteres au plus)"})x"},
      {"category outside the list", R"({"name":"A","category":"fruits"})", gerant.headers, 500, check},
      {"empty category", R"({"name":"A","category":""})", gerant.headers, 500, check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent as text because a json value could hold neither the broken body nor the repeated name.
    const auto r = send_text("POST", "/api/suppliers", c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.substr(0, c.reply_start.size()), c.reply_start) << r.body;
  }
  // Body and token are both good here, so the missing content type alone causes the refusal.
  const auto untyped = client.request("POST", "/api/suppliers", R"({"name":"A"})", gerant.headers);
  EXPECT_EQ(untyped.status, 415u);
  EXPECT_EQ(untyped.body, "Expected request with `Content-Type: application/json`");
  EXPECT_EQ(count("suppliers"), 0);
}

TEST_F(SupplierDirectory, AnUpdateTellsNullFromAbsent) {
  // Every text starts out filled, since a cleared field could not be told from one that was
  // already null.
  const json full = {{"name", "Boucherie"},      {"phone", "034"},       {"email", "b@x"}, {"address", "Rue"},
                     {"contact_person", "Rabe"}, {"category", "viande"}, {"notes", "note"}};
  struct Case {
    std::string name;
    json body;
    json changed;  // the members that differ from `full`; active stays 1 unless named
  };
  // Null clears phone, email, address, contact person and notes, but for name, category and active
  // it means no change. In the array of eight, the nulls for name and category thus change nothing
  // while the other nulls clear their fields. An update also accepts the empty name that creation
  // refuses.
  const std::vector<Case> cases = {
      {"nothing", json::object(), json::object()},
      {"null clears", {{"phone", nullptr}, {"notes", nullptr}}, {{"phone", nullptr}, {"notes", nullptr}}},
      {"null leaves name and category",
       {{"name", nullptr}, {"category", nullptr}, {"active", nullptr}},
       json::object()},
      {"empty texts stored, name untrimmed",
       {{"phone", ""}, {"name", ""}, {"email", " y "}},
       {{"phone", ""}, {"name", ""}, {"email", " y "}}},
      {"every field",
       {{"name", "B2"},
        {"phone", "1"},
        {"email", "2"},
        {"address", "3"},
        {"contact_person", "4"},
        {"category", "riz"},
        {"notes", "5"},
        {"active", false}},
       {{"name", "B2"},
        {"phone", "1"},
        {"email", "2"},
        {"address", "3"},
        {"contact_person", "4"},
        {"category", "riz"},
        {"notes", "5"},
        {"active", 0}}},
      {"array of eight",
       json::array({nullptr, nullptr, "e", nullptr, nullptr, nullptr, nullptr, true}),
       {{"phone", nullptr}, {"email", "e"}, {"address", nullptr}, {"contact_person", nullptr}, {"notes", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = created_supplier(full);
    // Separates the two times, so that an updated_at left at its creation value would fail below.
    tick();
    const auto r = update(before["id"], c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    // Starts from the record as created and lays the named changes over it, so the comparison
    // covers untouched fields too. The update time moves even for an empty body.
    auto expected = before;
    for (const auto& [key, value] : c.changed.items()) expected[key] = value;
    expected["updated_at"] = to_rfc3339(clock->now());
    EXPECT_EQ(r.json(), expected);
  }

  const auto id = supplier("Zed");
  // The flag must be a boolean, the phone a text, and the array must have all eight elements:
  // seven nulls are one short.
  for (const auto& body : {R"({"active":1})", R"([null,null,null,null,null,null,null])", R"({"phone":5})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(send_text("PATCH", "/api/suppliers/" + id, body).status, 422u);
  }
  // Switching off and on again shows that deactivation can be undone through an update.
  EXPECT_EQ(update(id, {{"active", false}}).json()["active"], 0);
  EXPECT_EQ(update(id, {{"active", true}}).json()["active"], 1);
}

TEST_F(SupplierDirectory, ARefusedCategoryChangesNothingAndAnUnknownIdIsNotFound) {
  const auto before = created_supplier({{"name", "Ancien"}, {"category", "boissons"}, {"notes", "n"}});
  tick();
  // Three acceptable fields travel with the one bad category. All must be dropped together, and
  // comparing the full list also shows that updated_at stayed where it was.
  const auto r = update(before["id"], {{"name", "Nouveau"}, {"phone", "1"}, {"category", "fruits"}, {"notes", "m"}});
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.body.find("CHECK constraint failed"), std::string::npos) << r.body;
  EXPECT_EQ(listed(), json::array({before}));

  // The second body holds the category that gave 500 above. With an unknown id the answer is 404
  // all the same, so the constraint doesn't get to speak first.
  for (const auto& body : {json::object(), json{{"category", "fruits"}}, json{{"name", "x"}}}) {
    SCOPED_TRACE(body.dump());
    const auto missing = update("nowhere", body);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, R"({"error":"fournisseur introuvable"})");
  }
  // The supplier still takes changes after the refused one.
  EXPECT_EQ(update(before["id"], {{"name", "x"}}).status, 200u);
  // For an unknown id a missing token or a wrong role decides the answer, not the 404.
  EXPECT_EQ(send("PATCH", "/api/suppliers/nowhere", json::object(), {}).status, 401u);
  EXPECT_EQ(send("PATCH", "/api/suppliers/nowhere", json::object(), staff_member("serveur").headers).status, 403u);
}

// The expected order is that of the UTF-8 bytes and not of a dictionary: capital Z is 0x5A, small
// a is 0x61, and the accented capital E starts with 0xC3. So Zebre comes before abeille, and the
// accented name comes last.
TEST_F(SupplierDirectory, DeactivationKeepsTheSupplierListedInByteOrder) {
  const auto zebre = created_supplier({{"name", "Zebre"}});
  const auto abeille = created_supplier({{"name", "abeille"}});
  const auto elan = created_supplier({{"name", "\u00c9lan"}});
  tick();
  // Deactivating twice, or with an id that doesn't exist, is answered just like the first time.
  for (const auto& id : {abeille["id"].get<std::string>(), abeille["id"].get<std::string>(), std::string("nowhere")}) {
    const auto r = client.request("DELETE", "/api/suppliers/" + id, "", gerant.headers);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true})");
  }
  // Only the flag is changed in the expected record. Deactivation therefore leaves updated_at
  // alone, even though the clock was ticked before it.
  auto deactivated = abeille;
  deactivated["active"] = 0;
  EXPECT_EQ(listed(), json::array({zebre, deactivated, elan}));
  EXPECT_EQ(client.request("DELETE", "/api/suppliers/x", "", {}).status, 401u);
  EXPECT_EQ(get("/api/suppliers", {}).body, kUnauthorized);
  EXPECT_EQ(get("/api/suppliers", staff_member("caissier").headers).body, kForbidden);

  // The directory writes no activity row and sends no event.
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

}  // namespace
}  // namespace zel::test
