#include <gtest/gtest.h>

#include <future>

#include "app/app_setup.h"
#include "app/intent.h"
#include "commands/dispatcher.h"
#include "core/json.h"

namespace velk {
namespace {
using json = velk::Json;

class NoEvents : public EventSink {
 public:
  void emit(std::string_view, const json&) override {}
};

// Records what the window side was asked, and what was pending at the time.
class FakeHost : public WindowHost {
 public:
  explicit FakeHost(AppContext& app) : app_(app) {}
  bool present_main_window() override {
    calls.push_back("present");
    return can_present;
  }
  void emit_to(std::string_view label, std::string_view event, const json& payload) override {
    calls.push_back(std::string(label) + " " + std::string(event) + " " + payload.dump());
    // The page takes the intent as soon as it hears the event.
    heard = take();
  }
  json take() {
    std::promise<json> p;
    Dispatcher(app_).dispatch("take_intent", json::object(), [&](bool ok, json v) { p.set_value(ok ? v : json("error")); });
    return p.get_future().get();
  }
  AppContext& app_;
  bool can_present = true;
  std::vector<std::string> calls;
  json heard;
};

struct IntentTest : ::testing::Test {
  AppContext app{std::make_shared<NoEvents>()};
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(app);
  void SetUp() override {
    register_shared_states(app);
    app.manage<WindowHost>(host);
  }
};

TEST_F(IntentTest, PageTakesTheLatestIntentOnceThenNull) {
  EXPECT_EQ(host->take(), json(nullptr));  // nothing pending at start
  show_main_window(app, Intent{"/screenshot", "/pics/a.png"});
  show_main_window(app, Intent{"/settings", std::nullopt});
  // Each call brought the window forward and signalled "main" with null.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"present", "main app://intent null", "present",
                                                   "main app://intent null"}));
  // The event is sent only once the intent is in place.
  EXPECT_EQ(host->heard, (json{{"route", "/settings"}, {"edit", nullptr}}));
  EXPECT_EQ(host->take(), json(nullptr));
}

TEST_F(IntentTest, IntentWithEditPathAndShowWithoutIntentKeepsPending) {
  auto pending = app.state<PendingIntent>();
  pending->put(Intent{"/recorder", "/videos/rec 1.mkv"});
  host->can_present = false;  // window could not be made: no event, intent stays
  show_main_window(app, std::nullopt);
  EXPECT_EQ(host->calls, std::vector<std::string>{"present"});
  host->can_present = true;
  show_main_window(app, std::nullopt);  // no intent given: the pending one is kept
  EXPECT_EQ(host->heard, (json{{"route", "/recorder"}, {"edit", "/videos/rec 1.mkv"}}));
}

TEST(IntentHeadless, WithoutAWindowTheIntentWaitsForThePage) {
  AppContext app(std::make_shared<NoEvents>());
  register_shared_states(app);
  show_main_window(app, Intent{"/settings", std::nullopt});
  auto taken = app.state<PendingIntent>()->take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->route, "/settings");
}

}  // namespace
}  // namespace velk
