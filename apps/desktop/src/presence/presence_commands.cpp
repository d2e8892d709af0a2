#include "presence/presence_commands.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/task_runtime.h"
#include "presence/discord_ipc.h"

namespace velmora::presence {

namespace {

std::string failure_text(std::string_view what) {
  return "presence job did not complete: " + std::string(what);
}

// Runs `job` on the pool for blocking jobs and answers once it has ended: null when it ran to its
// end, the failure's text when it threw. The answer is given once even when the pool fails to
// start a thread after taking the job.
void run_presence_job(Task job, PresenceAnswer answer_once) {
  struct Once {
    PresenceAnswer answer;
    std::atomic<bool> given{false};
  };
  auto once = std::make_shared<Once>();
  once->answer = std::move(answer_once);
  auto answer = [once](Status<> outcome) {
    if (!once->given.exchange(true)) once->answer(std::move(outcome));
  };
  auto run = [job = std::move(job), answer] {
    Status<> outcome = ok_unit;
    try {
      job();
    } catch (const std::exception& error) {
      outcome = make_error(failure_text(error.what()));
    } catch (...) {
      outcome = make_error(failure_text("unknown failure"));
    }
    answer(std::move(outcome));
  };
  try {
    spawn_blocking_job(std::move(run));
  } catch (const std::exception& error) {  // no thread for the job: it never ran
    answer(make_error(failure_text(error.what())));
  }
}

}  // namespace

void update_presence_task(DiscordRpcState state, DiscordActivity activity) {
  state.with_lock([&](DiscordRpcInner& inner, const DiscordIpcEnvironment& env) {
    static_cast<void>(update_presence(inner, std::move(activity), env));
  });
}

void clear_presence_task(DiscordRpcState state) {
  state.with_lock([](DiscordRpcInner& inner, const DiscordIpcEnvironment& env) {
    if (!inner.connection) return;  // no attempt, and the cool-down is left as it is
    if (!send_clear_activity(*inner.connection, env)) inner.connection.reset();
  });
}

void update_discord_presence(DiscordRpcState state, DiscordActivity activity, PresenceAnswer answer) {
  run_presence_job(
      [state = std::move(state), activity = std::move(activity)]() mutable {
        update_presence_task(std::move(state), std::move(activity));
      },
      std::move(answer));
}

void clear_discord_presence(DiscordRpcState state, PresenceAnswer answer) {
  run_presence_job([state = std::move(state)] { clear_presence_task(state); }, std::move(answer));
}

}  // namespace velmora::presence
