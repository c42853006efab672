/*
 * Exercises the functions that load, advance, complete and restart the wizard, whose whole state
 * is one JSON text in the settings. Tests seed that text directly when they need odd content, call
 * the functions, and compare both the returned state and what was stored. Together they fix how a
 * change treats data it does not understand, and that simultaneous changes do not overwrite one
 * another.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "api/routes.hpp"
#include "common/clock.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "events/event_hub.hpp"
#include "settings/store.hpp"
#include "setup/wizard.hpp"
#include "support/replies.hpp"
#include "support/temp_dir.hpp"

namespace zel::setup {
namespace {

using nlohmann::json;

class Wizard : public ::testing::Test {
 protected:
  // Writes the text as given, bypassing the wizard functions, so that a test can plant content
  // they would not produce.
  void store(const std::string& text) {
    auto c = pool->acquire();
    settings::write_value(c.db(), clock, kWizardKey, text);
  }
  // Gives the raw text, or nothing when no row exists; loaded() gives the state as the wizard
  // reads it, with the default filled in.
  std::optional<std::string> stored() {
    auto c = pool->acquire();
    return settings::read_value(c.db(), kWizardKey);
  }
  json loaded() {
    auto c = pool->acquire();
    return load_wizard_state(c.db());
  }
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
  const SystemClock clock;
  std::shared_ptr<events::EventHub> hub = events::EventHub::create();
};

using test::kWizardStart;

TEST_F(Wizard, ReadingANewDatabaseGivesTheDefaultAndCreatesNothing) {
  EXPECT_EQ(loaded().dump(), kWizardStart);
  EXPECT_FALSE(stored());
}

// The current step follows the last report, not the highest: after 3 and 1, reporting 3 again adds
// nothing to the list but moves it back to 4. Zero and negative steps are accepted, so -2 leads to
// -1.
TEST_F(Wizard, StepsAreKeptOnceInReportOrderAndMoveTheCurrentStep) {
  EXPECT_EQ(record_step(*pool, clock, *hub, 3).dump(), R"({"completed":false,"completed_steps":[3],"current_step":4})");
  EXPECT_EQ(stored(), R"({"completed":false,"completed_steps":[3],"current_step":4})");
  record_step(*pool, clock, *hub, 1);
  EXPECT_EQ(record_step(*pool, clock, *hub, 3).dump(),
            R"({"completed":false,"completed_steps":[3,1],"current_step":4})");
  EXPECT_EQ(record_step(*pool, clock, *hub, 0).dump(),
            R"({"completed":false,"completed_steps":[3,1,0],"current_step":1})");
  EXPECT_EQ(record_step(*pool, clock, *hub, -2).dump(),
            R"({"completed":false,"completed_steps":[3,1,0,-2],"current_step":-1})");
}

// Adding one to the maximum would overflow. The state from step 2 must survive the refusal, and
// the value just below is accepted because its successor is the maximum itself.
TEST_F(Wizard, TheLargestStepHasNoSuccessorAndChangesNothing) {
  record_step(*pool, clock, *hub, 2);
  try {
    record_step(*pool, clock, *hub, std::numeric_limits<std::int64_t>::max());
    FAIL() << "accepted";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.message, "etape invalide");
  }
  EXPECT_EQ(stored(), R"({"completed":false,"completed_steps":[2],"current_step":3})");
  EXPECT_EQ(record_step(*pool, clock, *hub, std::numeric_limits<std::int64_t>::max() - 1)["current_step"],
            std::numeric_limits<std::int64_t>::max());
}

TEST_F(Wizard, StepAndCompleteKeepWhatTheyDoNotOwn) {
  // Only the integers that fit in 64 signed bits survive: 1 and 3 are kept, while the strings, the
  // decimal, the oversized number, the null and the nested list are dropped. The foreign key
  // "theme" stays, and no "completed" key is added where none was stored.
  store(R"({"completed_steps":[1,"x",2.5,3,18446744073709551615,null,[4]],"current_step":9,"theme":"x"})");
  EXPECT_EQ(record_step(*pool, clock, *hub, 4).dump(), R"({"completed_steps":[1,3,4],"current_step":5,"theme":"x"})");
  EXPECT_EQ(complete_wizard(*pool, clock).dump(),
            R"({"completed":true,"completed_steps":[1,3,4],"current_step":5,"theme":"x"})");
  // A step reported after completion is recorded without reopening the wizard.
  EXPECT_EQ(record_step(*pool, clock, *hub, 5).dump(),
            R"({"completed":true,"completed_steps":[1,3,4,5],"current_step":6,"theme":"x"})");
  // Unlike the other changes, a restart replaces the whole value, "theme" included.
  EXPECT_EQ(restart_wizard(*pool, clock).dump(), kWizardStart);
  EXPECT_EQ(stored(), kWizardStart);
}

TEST_F(Wizard, UnreadableOrForeignStoredValues) {
  store("not json");
  EXPECT_EQ(loaded().dump(), kWizardStart);
  EXPECT_EQ(complete_wizard(*pool, clock).dump(), R"({"completed":true,"completed_steps":[],"current_step":1})");

  // The read returns a stored value as it is; a change starts again from the default.
  store("[1,2]");
  EXPECT_EQ(loaded().dump(), "[1,2]");
  EXPECT_EQ(record_step(*pool, clock, *hub, 2).dump(), R"({"completed":false,"completed_steps":[2],"current_step":3})");

  // An object is kept as the base even when its list of steps is not a list: the 7 is replaced by
  // a new list, and the absent "completed" is not filled in from the default.
  store(R"({"completed_steps":7})");
  EXPECT_EQ(record_step(*pool, clock, *hub, 1).dump(), R"({"completed_steps":[1],"current_step":2})");
}

// Each thread reads the list, adds its step and writes it back. If two of them read the same list,
// one step would be lost and fewer than eight would remain. The order is left unchecked because it
// depends on scheduling.
TEST_F(Wizard, ConcurrentStepsAreAllRecorded) {
  std::vector<std::thread> threads;
  for (int step = 1; step <= 8; ++step) threads.emplace_back([this, step] { record_step(*pool, clock, *hub, step); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(loaded()["completed_steps"].size(), 8u);
}

}  // namespace
}  // namespace zel::setup
