// The page bridge without a window: what it accepts from the page, where it routes a call, and
// what reaches the page (the scripts it would evaluate there) and when.
#include "window/page_bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/web_window.h"
#include "support/recorders.h"

namespace velmora::window {
namespace {

// The origin the bridge is built with as its own, and a page address inside it that `call` uses by
// default; the tests expect a call to be accepted only from this origin.
constexpr std::string_view ORIGIN = "velmora://localhost";
constexpr std::string_view PAGE = "velmora://localhost/index.html";

// Stands in for the window: keeps the scripts it was asked to evaluate and the jobs posted to the
// UI thread (run by the test, on the test's thread, which plays the UI thread).
class FakeHost final : public PageHost {
 public:
  // Records each script instead of running it, so the tests can compare the list, in order,
  // against the `settled` and `deliver` texts they expect.
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }
  // Locked because answers may be posted from worker threads while the test thread drains the
  // queue; it always returns true, so the bridge never sees a refused post.
  bool post(std::function<void()> job) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(job));
    return true;
  }
  // `ui` is captured when the fixture builds the host on the test thread, so only the test's own
  // thread counts as the UI thread; the bridge evaluates at once there and posts from any other
  // thread.
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui; }
  std::shared_ptr<WindowHandle> window_handle() override { return window; }
  void start_dragging() override { ++drags; }
  void toggle_maximize() override { ++toggles; }
  bool open_url(const std::string& url, std::optional<platform::Browser> browser) override {
    opened.push_back(url);
    browsers.push_back(browser);
    return true;
  }

  // Takes one job under the lock and runs it after releasing it, so a job that posts again cannot
  // deadlock; the loop ends only once the queue is empty, which includes jobs posted by earlier
  // jobs.
  void run_posted() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex);
        if (posted.empty()) return;
        job = std::move(posted.front());
        posted.pop_front();
      }
      job();
    }
  }

  std::thread::id ui = std::this_thread::get_id();
  std::vector<std::string> scripts;
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  // Shared with the bridge, so a test can check that a handed call carries this same window
  // pointer.
  std::shared_ptr<testing::RecordingWindow> window = std::make_shared<testing::RecordingWindow>();
  int drags = 0;
  int toggles = 0;
  std::vector<std::string> opened;
  std::vector<std::optional<platform::Browser>> browsers;
};

// The JSON message the page API would post; `args` goes in as a string literal of JSON text rather
// than an object, which is the form `read_posted_call` requires.
std::string posted_call(std::string_view key, int id, std::string_view command, std::string_view args) {
  return std::string("{\"key\":") + js_string_literal(key) + ",\"id\":" + std::to_string(id) +
         ",\"cmd\":" + js_string_literal(command) + ",\"args\":" + js_string_literal(args) + "}";
}

// The script that answers call `id` on the page; the `&&` guard makes it do nothing when the
// page's internals are absent.
std::string settled(int id, bool ok, std::string_view text) {
  return "window.__VELMORA_INTERNALS__&&window.__VELMORA_INTERNALS__.settle(" + std::to_string(id) + "," +
         (ok ? "true" : "false") + "," + js_string_literal(text) + ");";
}

class PageBridgeTest : public ::testing::Test {
 protected:
  const std::string key = make_invocation_key();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::vector<shell::PageCall> handed;  // calls that reached the command handler
  // Only these names are accepted by the handler below; for any other name it returns false, and
  // the bridge then answers "Command <name> not found".
  std::set<std::string> commands = {"check_game_files", "download_game"};
  std::shared_ptr<PageBridge> bridge = std::make_shared<PageBridge>(
      key, "main", std::string(ORIGIN),
      AppInfo{"GTA Velmora Launcher", "1.0.0", "com.velmora.launcher", "1.0.0"},
      std::make_shared<shell::ManagedState>(),
      [this](shell::PageCall call, const shell::ManagedState&) {
        if (!commands.contains(call.command)) return false;
        handed.push_back(std::move(call));
        return true;
      },
      host);

  // Sends one well-formed call with the fixture's key, by default with empty arguments and from
  // the page address in our origin.
  void call(int id, std::string_view command, std::string_view args = "{}", std::string_view page = PAGE) {
    bridge->receive(posted_call(key, id, command, args), page);
  }
};

// The tests expect a key of 32 lowercase hex digits (128 bits), distinct on each call, matching
// only an identical string: a prefix, an extension or two empty strings do not match.
TEST(InvocationKey, HasAHundredAndTwentyEightRandomBitsAndMatchesOnlyWhole) {
  const std::string a = make_invocation_key();
  const std::string b = make_invocation_key();
  EXPECT_EQ(a.size(), 32U);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(invocation_key_matches(a, a));
  EXPECT_FALSE(invocation_key_matches(a, b));
  EXPECT_FALSE(invocation_key_matches(a, a.substr(0, 31)));
  EXPECT_FALSE(invocation_key_matches(a, a + "0"));
  EXPECT_FALSE(invocation_key_matches("", ""));
}

// Members may come in any order; a missing `args`, or `args` given as an object instead of text,
// makes the read fail.
TEST(PostedCall, IsReadByKeyInAnyOrderAndNeedsEveryMember) {
  auto call =
      read_posted_call(R"({"args":"{\"gamePath\":\"C:\\\\g\"}","cmd":"check_game_files","id":7,"key":"k"})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->key, "k");
  EXPECT_EQ(call->id, 7U);
  EXPECT_EQ(call->command, "check_game_files");
  EXPECT_EQ(call->arguments_json, R"({"gamePath":"C:\\g"})");
  EXPECT_FALSE(read_posted_call(R"({"key":"k","id":1,"cmd":"x"})"));
  EXPECT_FALSE(read_posted_call(R"({"key":"k","id":1,"cmd":"x","args":{}})"));  // args are text
  EXPECT_FALSE(read_posted_call("[object Object]"));
}

TEST(JsStringLiteral, KeepsEveryCharacterAndEndsNowhereElse) {
  // Quote, backslash, newline and U+2028 come out escaped, since each could end a JavaScript
  // string or line early; "</script>" is expected unchanged.
  EXPECT_EQ(js_string_literal("a\"b\\c\n\u2028</script>"), "\"a\\\"b\\\\c\\n\\u2028</script>\"");
}

TEST(PageApiScript, CarriesTheKeyAndTheChannelOnly) {
  const std::string script = page_api_script("00112233445566778899aabbccddeeff");
  EXPECT_NE(script.find("\"00112233445566778899aabbccddeeff\""), std::string::npos);
  // The backend's post function for the channel (GTK's message handler, WebView2's chrome.webview).
  EXPECT_NE(script.find(platform::page_post_function(PAGE_CALL_CHANNEL)), std::string::npos);
  EXPECT_EQ(script.find("__VELMORA_INVOKE_KEY__"), std::string::npos);
  EXPECT_NE(opener_page_api_script().find("opener.open_url"), std::string::npos);
  EXPECT_EQ(page_api_seal_script(), "Object.freeze(window.__VELMORA__);");
}

TEST_F(PageBridgeTest, CallsWithAWrongKeyFromAnotherOriginOrNotAsTextAreDropped) {
  ::testing::internal::CaptureStderr();
  // A 32-zero key is wrong; the next two come from an http origin and from a host that merely
  // begins with "localhost", and neither counts as our origin.
  bridge->receive(posted_call(std::string(32, '0'), 1, "check_game_files", "{}"), PAGE);
  bridge->receive(posted_call(key, 2, "check_game_files", "{}"), "http://127.0.0.1:8000/index.html");
  bridge->receive(posted_call(key, 3, "check_game_files", "{}"), "velmora://localhost.evil/index.html");
  bridge->receive("not json", PAGE);
  // Whoever lacks the key writes no line, terminal sequence or screenful of their own.
  bridge->receive(posted_call("", 4, "x)\nvelmora: forged\x1b[2J\\\u00e9" + std::string(60, 'y'), "{}"),
                  PAGE);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(handed.empty());
  EXPECT_TRUE(host->scripts.empty());
  // A dropped message writes exactly one stderr line each and produces neither a handler call nor
  // an answer script.
  EXPECT_EQ(err,
            "velmora: a page call with a wrong invocation key was dropped (check_game_files)\n"
            "velmora: a page call from another origin was dropped\n"
            "velmora: a page call from another origin was dropped\n"
            "velmora: a page message that is not a call was dropped\n"
            "velmora: a page call with a wrong invocation key was dropped "
            "(x)\\x0avelmora: forged\\x1b[2J\\x5c\\xc3\\xa9" +
                std::string(39, 'y') + "...)\n");
}

TEST_F(PageBridgeTest, CommandsGoToTheHandlerAndOtherNamesAreNotFound) {
  call(1, "check_game_files", R"({"gamePath":"/g","extra":[1,2]})");
  ASSERT_EQ(handed.size(), 1U);
  EXPECT_EQ(handed[0].arguments_json, R"({"gamePath":"/g","extra":[1,2]})");
  EXPECT_EQ(handed[0].window, host->window);
  handed[0].answer->resolve(R"({"is_installed":true})");
  // Only the first answer to a call reaches the page; a later resolve or reject adds no script.
  handed[0].answer->resolve("null");  // a second answer is ignored
  handed[0].answer->reject("late");
  // Command names are compared exactly, so a difference in case is answered as not found.
  call(2, "Check_Game_Files");
  EXPECT_EQ(host->scripts,
            (std::vector<std::string>{settled(1, true, R"({"is_installed":true})"),
                                      settled(2, false, "Command Check_Game_Files not found")}));
}

// `window.minimize` and `opener.open_path` are refused outright; `open_url` rejects a `file:`
// address and a "with" that is a path, while "firefox" is accepted as a browser choice.
TEST_F(PageBridgeTest, ShellOperationsAreCheckedAgainstTheRights) {
  call(1, "window.minimize");
  call(2, "opener.open_path", R"({"path":"/etc"})");
  call(3, "opener.open_url", R"({"url":"file:///etc/passwd","with":null})");
  call(4, "opener.open_url", R"({"url":"https://example.com/","with":null})");
  call(5, "app.name");
  call(6, "window.start_dragging");
  call(7, "window.internal_toggle_maximize");
  call(8, "opener.open_url", R"({"url":"https://example.com/","with":"/tmp/marker"})");
  call(9, "opener.open_url", R"({"url":"https://example.com/","with":"firefox"})");
  call(10, "opener.open_url", R"({"url":"https://example.com/a b\"c\n","with":null})");
  EXPECT_EQ(host->scripts,
            (std::vector<std::string>{
                settled(1, false, "Command window.minimize not allowed by ACL"),
                settled(2, false, "Command opener.open_path not allowed by ACL"),
                settled(3, false, "Not allowed to open url file:///etc/passwd"),
                settled(4, true, "null"),
                settled(5, true, "\"GTA Velmora Launcher\""),
                settled(6, true, "null"),
                settled(7, true, "null"),
                settled(8, false, "Not allowed to open url https://example.com/ with /tmp/marker"),
                settled(9, true, "null"),
                settled(10, true, "null"),
            }));
  // Only the three permitted opens reach the host, and the last one's space, quote and newline
  // arrive percent-encoded as %20, %22 and %0A.
  EXPECT_EQ(host->opened, (std::vector<std::string>{"https://example.com/", "https://example.com/",
                                                    "https://example.com/a%20b%22c%0A"}));
  EXPECT_EQ(host->browsers, (std::vector<std::optional<platform::Browser>>{
                                std::nullopt, platform::Browser::Firefox, std::nullopt}));
  EXPECT_EQ(host->drags, 1);
  EXPECT_EQ(host->toggles, 1);
}

TEST_F(PageBridgeTest, AnswersFromOtherThreadsArePostedAndThoseOfAReplacedPageDropped) {
  call(1, "download_game");
  call(2, "download_game");
  // Resolved off the UI thread, so the bridge posts the answer rather than evaluating it; nothing
  // appears until `run_posted`.
  std::thread([&] { handed[0].answer->resolve("null"); }).join();
  EXPECT_TRUE(host->scripts.empty());  // not on the UI thread: posted
  host->run_posted();
  EXPECT_EQ(host->scripts, std::vector<std::string>{settled(1, true, "null")});
  bridge->page_replaced();
  std::thread([&] { handed[1].answer->reject("too late"); }).join();
  host->run_posted();
  // After `page_replaced`, the late reject for the old page's call adds no script.
  EXPECT_EQ(host->scripts.size(), 1U);
}

TEST_F(PageBridgeTest, EventsReachTheListenersOfTheirNameInOrderAfterTheAnswer) {
  // Each listen is answered with an event id counted across all names: 1 and 2 for delta-progress,
  // then 3 for game-exited, as the `deliver` lists below show.
  call(1, "event.listen", R"({"event":"delta-progress","handler":11})");
  call(2, "event.listen", R"({"event":"delta-progress","handler":12})");
  call(3, "event.listen", R"({"event":"game-exited","handler":13})");
  call(4, "event.listen", R"({"event":"no spaces","handler":14})");
  ASSERT_EQ(host->scripts.size(), 4U);
  EXPECT_EQ(host->scripts[0], settled(1, true, "1"));
  EXPECT_EQ(host->scripts[1], settled(2, true, "2"));
  // Compares only the first 60 characters, which stop inside the settle function's name, so this
  // checks only that a settle script came back; the id, outcome and message are not pinned.
  EXPECT_EQ(host->scripts[3].find(settled(4, false, "").substr(0, 60)), 0U);
  host->scripts.clear();

  // From a worker thread: queued for the UI thread, in the order sent.
  std::thread([&] {
    // The events handle is usable off the UI thread; each emit from here is queued for the UI
    // thread in the order sent.
    auto events = bridge->events();
    emit_event(*events, "delta-progress", R"({"n":1})");
    emit_event(*events, "delta-progress", R"({"n":2})");
    emit_event(*events, "verify-progress", R"({"n":3})");  // nobody listens
  }).join();
  // During a call on the UI thread: the answer first, the event after it.
  call(5, "event.emit", R"({"event":"game-exited","payload":"null"})");
  // Unlistening id 1 before the queue runs leaves only [2,12] in the delta-progress deliveries, so
  // listeners are looked up when a delivery runs rather than when the event was emitted.
  call(6, "event.unlisten", R"({"event":"delta-progress","eventId":1})");
  host->run_posted();
  // Each delivery passes the event name, the payload as a string literal, and a list of [event id,
  // handler] pairs.
  const std::string deliver = "window.__VELMORA_INTERNALS__&&window.__VELMORA_INTERNALS__.deliver(";
  EXPECT_EQ(host->scripts, (std::vector<std::string>{
                               settled(5, true, "null"),
                               settled(6, true, "null"),
                               deliver + "\"delta-progress\",\"{\\\"n\\\":1}\",[[2,12]]);",
                               deliver + "\"delta-progress\",\"{\\\"n\\\":2}\",[[2,12]]);",
                               deliver + "\"game-exited\",\"null\",[[3,13]]);",
                           }));
  // A new page starts without listeners.
  bridge->page_replaced();
  host->scripts.clear();
  // After `page_replaced`, the earlier listeners are gone, so this emit produces no delivery
  // script.
  emit_event(*bridge->events(), "game-exited", "null");
  host->run_posted();
  EXPECT_TRUE(host->scripts.empty());
}

}  // namespace
}  // namespace velmora::window
