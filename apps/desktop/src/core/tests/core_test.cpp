/*
 * Tests the event-name rules, the refusal of bad names by emit_event, and the task runtime. The
 * runtime tests check that a task runs off the calling thread and that blocking jobs which wait on
 * one another all finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/events.h"
#include "core/task_runtime.h"
#include "support/recorders.h"

namespace velmora {
namespace {

TEST(EventNames, AcceptsLettersDigitsAndTheFourMarksOfAnyScript) {
  struct Case {
    const char* name;
    bool valid;
  };
  // "ü", "进度" and "٣" reach the non-ASCII letter-or-digit check; the emoji is no letter or digit,
  // and "\xff" does not decode as UTF-8.
  const Case cases[] = {
      {"delta-progress", true},
      {"game:exited/now_1", true},
      {"fortschritt-ü", true},
      {"进度", true},
      {"٣", true},
      {"", false},
      {"has space", false},
      {"dot.ted", false},
      {"emoji-😀", false},
      {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(EventNames, InvalidNameIsNotDelivered) {
  testing::RecordingEventSink sink;
  // Only the second call reaches the sink, so exactly one recorded event is expected.
  EXPECT_FALSE(emit_event(sink, "bad name", "null"));
  EXPECT_TRUE(emit_event(sink, "game-exited", "null"));
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].name, "game-exited");
}

TEST(TaskRuntime, TasksRunOffTheCallingThreadAndBlockingJobsDoNotStarveWorkers) {
  const auto caller = std::this_thread::get_id();
  std::promise<std::thread::id> ran_on;
  spawn_task([&] { ran_on.set_value(std::this_thread::get_id()); });
  auto id = ran_on.get_future();
  ASSERT_EQ(id.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(id.get(), caller);

  // More blocking jobs than workers, all waiting on each other: they only finish if the blocking
  // pool grows beyond the worker count.
  const unsigned jobs = std::thread::hardware_concurrency() + 4;
  std::atomic<unsigned> arrived{0};
  std::vector<std::future<void>> futures;
  for (unsigned i = 0; i < jobs; ++i) {
    futures.push_back(spawn_blocking([&] {
      ++arrived;
      while (arrived.load() < jobs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
  }
  // Each future has a ten-second limit, so a pool that fails to grow ends as a failed test rather
  // than a hang.
  for (auto& f : futures) ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace velmora
