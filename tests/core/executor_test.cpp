#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

#include "core/executor.h"

namespace velk {
namespace {

// Notes, when it goes, whether the answer of its task had been given yet.
struct Witness {
  enum State { kAlive, kReleasedFirst, kReleasedAfter };
  std::shared_future<int> answer;  // its own copy, set before the task may end
  std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(kAlive);
  ~Witness() {
    *state = answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? kReleasedAfter : kReleasedFirst;
  }
};

// A waiter on blocking work relies on what the work held (a work folder,
// say) being gone once the answer comes; released later, it races with the
// waiter's own clean-up.
TEST(Executor, BlockingWorkReleasesWhatItHeldBeforeItAnswers) {
  for (bool throws : {false, true}) {
    std::promise<void> gate;
    auto witness = std::make_shared<Witness>();
    Witness& w = *witness;
    const auto state = w.state;
    auto answer = Executor::instance()
                      .run_blocking([held = std::move(witness), opened = gate.get_future(), throws]() mutable {
                        opened.wait();
                        if (throws) throw std::runtime_error("failed");
                        return 7;
                      })
                      .share();
    w.answer = answer;
    gate.set_value();
    int value = 0;
    try {
      value = answer.get();
    } catch (const std::runtime_error&) {
      value = -1;
    }
    EXPECT_EQ(value, throws ? -1 : 7);
    EXPECT_EQ(state->load(), Witness::kReleasedFirst) << (throws ? "after a throw" : "after a value");
  }
}

}  // namespace
}  // namespace velk
