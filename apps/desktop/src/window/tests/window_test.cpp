// The launcher in a real window under Xvfb: the page loads from the embedded files, page calls
// travel through the bridge, rights are refused to everything but our own page, events arrive in
// order, and the window looks and behaves as the player sees it. Each test has its own X server
// and its own "LOCALAPPDATA".
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "support/scratch_folder.h"
#include "window_harness.h"

namespace velmora::window::testing {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScratchFolder;

// Every page script starts with these: report(text) writes "velmora-test: text" to the launcher's
// standard output; outcome(promise) gives "ok <JSON>" or "err <type of reason> <reason>".
constexpr std::string_view PRELUDE = R"js(
const report = (text) => window.webkit.messageHandlers.velmoraTest.postMessage(String(text));
const outcome = async (promise) => {
  try { return "ok " + JSON.stringify(await promise); }
  catch (reason) { return "err " + typeof reason + " " + reason; }
};
const api = window.__VELMORA__;
// Resolves once the page has been painted (two frames, then a moment for the X server).
const painted = () => new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 200))));
)js";

std::string page_script(std::string_view body) {
  return std::string(PRELUDE) + "(async () => {\n" + std::string(body) + "\n})();\n";
}

// Returns the folder named by the build-time VELMORA_WINDOW_SHOTS_DIR and creates it on each call,
// so screenshot and brightness can write and read there without any setup step.
fs::path shots_folder() {
  fs::path folder = fs::path(VELMORA_WINDOW_SHOTS_DIR);
  fs::create_directories(folder);
  return folder;
}

// Captures the whole root window of this test's X server with ImageMagick's import into
// <shots>/<name>.png. brightness reads the image back by the same name, so a screenshot must be
// taken before any brightness call that names it.
void screenshot(const XServer& x, const std::string& name) {
  run_tool({"import", "-window", "root", (shots_folder() / (name + ".png")).string()}, x.environment());
}

// Geometry of a window as xwininfo reports it.
struct Geometry {
  // -1 marks a field that xwininfo's text did not match. A failed lookup therefore shows as a
  // mismatch against a real size or place instead of passing as zero.
  int x = -1, y = -1, width = -1, height = -1;
};
// Runs xwininfo on one window id and pulls each number out with its own regex search. A field
// whose pattern is missing stays at -1 while the others are still filled. The X and Y patterns
// allow a minus sign because a window may sit partly off the screen.
Geometry geometry_of(const XServer& x, const std::string& id) {
  const std::string info = run_tool({"xwininfo", "-id", id}, x.environment());
  Geometry g;
  std::smatch m;
  // "Absolute upper-left" is the position relative to the root window. The drag test's xdotool
  // moves and pixel_at's screen coordinates use the same frame.
  if (std::regex_search(info, m, std::regex(R"(Absolute upper-left X:\s+(-?\d+))"))) g.x = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))"))) g.y = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Width:\s+(\d+))"))) g.width = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Height:\s+(\d+))"))) g.height = std::stoi(m[1]);
  return g;
}

// The launcher's own lines on standard error (the page's console messages go there too).
std::string own_lines(const std::string& err) {
  // Splits the text on '\n' by hand. When no newline is left, end falls back to the size, so a
  // last line without a newline is still examined.
  std::string out;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    // rfind at position 0 is a prefix test. Only lines beginning with "velmora: " are kept, each
    // with its newline restored, so an empty result means the launcher wrote none of its own
    // lines.
    if (line.rfind("velmora: ", 0) == 0) out += line + "\n";
    // Steps past the newline. After the last line end equals the size, so start becomes size + 1
    // and the loop stops.
    start = end + 1;
  }
  return out;
}

// Clicks the page's element whose place the page reported ("at <x> <y>", see report_place_of).
void click_page_element(const XServer& x, Child& launcher, const std::string& id) {
  // Blocks until the page sends a line starting with "at ", as the script from report_place_of
  // writes it. The two numbers are the element's centre in page coordinates.
  const auto place = launcher.wait_for_report("at ");
  ASSERT_TRUE(place) << launcher.out() << launcher.err();
  int left = 0;
  int top = 0;
  // sscanf must fill both numbers. Otherwise the test stops here and prints the report it got.
  ASSERT_EQ(std::sscanf(place->c_str(), "at %d %d", &left, &top), 2) << *place;
  // With --window, xdotool takes the coordinates relative to the launcher window, so the page's
  // numbers are passed unchanged. It then presses and releases button 1 there.
  run_tool({"xdotool", "mousemove", "--window", id, std::to_string(left), std::to_string(top), "click", "1"},
           x.environment());
}

// A page script that reports "at <x> <y>", the middle of the element the selector names, once the
// page shows it.
std::string report_place_of(std::string_view selector) {
  // The selector is spliced between single quotes in the generated script, so it must not contain
  // a single quote. The script polls every 50 ms until the element exists, waits for painted so
  // the layout is final, then reports the rounded centre. For example, left 600 with width 60
  // gives x 630.
  return std::string(R"js(
    let element = null;
    while ((element = document.querySelector(')js") +
         std::string(selector) + R"js(')) === null) await new Promise((r) => setTimeout(r, 50));
    await painted();
    const box = element.getBoundingClientRect();
    report("at " + Math.round(box.left + box.width / 2) + " " + Math.round(box.top + box.height / 2));
  )js";
}

// Each test gets a fresh scratch folder. Its LocalAppData subfolder is the launcher's data root,
// so storage and locks never leak between tests. They do persist across launches within one test,
// which the storage tests rely on.
class WindowTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  fs::path local_app_data() const { return scratch / "LocalAppData"; }
  // Created before any launch so the launcher finds its data root already present.
  void SetUp() override { fs::create_directories(local_app_data()); }

  // Starts the launcher on the given X server with the wrapped page script and any extra
  // environment entries. The returned Child is used to wait for reports and for the exit status.
  std::unique_ptr<Child> launch(const XServer& x, std::string_view body,
                                std::map<std::string, std::string> environment = {}) {
    return start_launcher(x, local_app_data(), {page_script(body), std::move(environment)});
  }
};

TEST_F(WindowTest, PageLoadsAndACommandMakesTheRoundTrip) {
  // The game folder holds one-byte gta_sa.exe and samp.dll files. The expected answer shows these
  // are enough for is_installed to be true with no prohibited files.
  const fs::path game = scratch / "game";
  fs::create_directories(game);
  std::ofstream(game / "gta_sa.exe") << "x";
  std::ofstream(game / "samp.dll") << "x";
  XServer x;
  // The game path is spliced into the script as a double-quoted JS string. The same command is
  // then called a second time with no arguments at all.
  auto launcher = launch(x, R"js(
    report("page " + location.href + " " + typeof api + " " + typeof api.opener + " " + document.title);
    report("files " + await outcome(api.invoke("check_game_files", { gamePath: )js" +
                                std::string("\"") + game.string() + "\"" + R"js( })));
    report("missing " + await outcome(api.invoke("check_game_files", {})));
    report("name " + await outcome(api.app.getName()));
    report("version " + await outcome(api.app.getVersion()));
    report("identifier " + await outcome(api.app.getIdentifier()));
    await painted();
    report("painted");
  )js");
  auto page = launcher->wait_for_report("page ");
  ASSERT_TRUE(page) << launcher->out() << launcher->err();
  // Checked with starts_with because the title follows and is not compared. "object object" shows
  // that both api and api.opener exist on the page.
  EXPECT_TRUE(page->starts_with("page velmora://localhost/index.html object object")) << *page;
  EXPECT_EQ(launcher->wait_for_report("files "),
            "files ok {\"is_installed\":true,\"has_prohibited_scripts\":false,\"prohibited_files\":[]}");
  const auto missing = launcher->wait_for_report("missing ");
  ASSERT_TRUE(missing);
  // A call without gamePath rejects with a string naming the missing argument and the command.
  // Only that prefix is checked.
  EXPECT_TRUE(
      missing->starts_with("missing err string invalid args `gamePath` for command `check_game_files`"))
      << *missing;
  EXPECT_EQ(launcher->wait_for_report("name "), "name ok \"GTA Velmora Launcher\"");
  EXPECT_EQ(launcher->wait_for_report("version "), "version ok \"1.0.0\"");
  EXPECT_EQ(launcher->wait_for_report("identifier "), "identifier ok \"com.velmora.launcher\"");
  // The window must exist before the painted report is relied on and the screenshot is taken.
  ASSERT_TRUE(wait_for_launcher_window(x));
  ASSERT_TRUE(launcher->wait_for_report("painted"));
  screenshot(x, "page_loads");
  // An empty result means the whole run, from loading to painting, printed no error or warning of
  // its own.
  EXPECT_EQ(own_lines(launcher->err()), "");
}

TEST_F(WindowTest, NoSessionBusIsStartedWhenNoneRuns) {
  // No bus named and none at the runtime folder: GLib would start one with the dbus-launch it finds
  // on the PATH, here one that only writes down that it ran.
  const fs::path bin = scratch / "bin";
  // This file comes into existence only if the dbus-launch script below is started. The script
  // appends its arguments to it and exits with status 1.
  const fs::path record = scratch / "dbus-launch-ran";
  fs::create_directories(bin);
  fs::create_directories(scratch / "run");
  std::ofstream(bin / "dbus-launch") << "#!/bin/sh\necho \"$@\" >> '" << record.string() << "'\nexit 1\n";
  // owner_all makes the script executable for the test user. Without execute permission, a PATH
  // lookup would pass over it.
  fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
  XServer x;
  // The empty DBUS_SESSION_BUS_ADDRESS and an empty runtime folder leave no bus to find, and PATH
  // puts the recording script first. The page idles a second after painting so any late attempt to
  // start a bus has time to happen.
  auto launcher =
      launch(x, R"js(await painted(); await new Promise((r) => setTimeout(r, 1000)); report("idle");)js",
             {{"DBUS_SESSION_BUS_ADDRESS", ""},
              {"XDG_RUNTIME_DIR", (scratch / "run").string()},
              {"PATH", bin.string() + ":" + std::getenv("PATH")}});
  ASSERT_TRUE(launcher->wait_for_report("idle")) << launcher->out() << launcher->err();
  // The file is read only to put its first line into the failure message. If it does not exist,
  // getline leaves arguments empty.
  std::ifstream ran(record);
  std::string arguments;
  std::getline(ran, arguments);
  EXPECT_FALSE(fs::exists(record)) << "dbus-launch was run with: " << arguments;
}

TEST_F(WindowTest, CallWithAWrongKeyGetsNoAnswerAndOneLineOnStandardError) {
  XServer x;
  auto launcher = launch(x, R"js(
    // A call as the bridge would post it, but with another key: close_window must not run.
    window.webkit.messageHandlers.velmoraIpc.postMessage(
      JSON.stringify({ key: "0123456789abcdef0123456789abcdef", id: 1, cmd: "close_window", args: "{}" }));
    // And a posted object instead of text is not a call at all.
    window.webkit.messageHandlers.velmoraIpc.postMessage({ key: "x", id: 2, cmd: "close_window", args: "{}" });
    report("after " + await outcome(api.app.getName()));
  )js");
  // A real call made after the two bad posts is still answered. The dropped posts therefore did
  // not break the channel.
  EXPECT_EQ(launcher->wait_for_report("after "), "after ok \"GTA Velmora Launcher\"");
  // No exit status within 1.5 s means the process is still running: the close_window with the
  // wrong key did not run.
  EXPECT_FALSE(launcher->wait_exit(1500ms)) << "the window closed: a call with a wrong key ran";
  const std::string err = own_lines(launcher->err());
  // Exactly one line is expected. The JSON post with a key is logged with its command name, while
  // the posted object produces no line at all.
  EXPECT_EQ(err, "velmora: a page call with a wrong invocation key was dropped (close_window)\n");
}

TEST_F(WindowTest, PageOfAnotherOriginReachesNothing) {
  // A local HTTP server that records every path requested. The test expects the launcher to
  // request none of them.
  httplib::Server server;
  std::mutex mutex;
  std::set<std::string> requested;
  const std::string frame_page = std::string("<!doctype html><script>") + R"js(
    const say = (t) => window.webkit.messageHandlers.velmoraTest.postMessage(String(t));
    let seen = typeof window.__VELMORA__ + " " + typeof window.__VELMORA_INTERNALS__;
    try { seen += " " + typeof window.top.__VELMORA__; } catch (e) { seen += " top-blocked"; }
    say("frame " + location.origin + " " + seen);
    // Guessing the key does not help: every call from here is dropped.
    window.webkit.messageHandlers.velmoraIpc.postMessage(
      JSON.stringify({ key: "00000000000000000000000000000000", id: 1, cmd: "close_window", args: "{}" }));
  )js" + "</script>";
  // A catch-all route. Each path is inserted under the mutex because httplib handles requests on
  // its own threads while the test thread reads the set.
  server.Get(R"(/(.*))", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex);
      requested.insert(request.path);
    }
    response.set_content(frame_page, "text/html");
  });
  // Binds to a free loopback port first, so the port is known before the page script that embeds
  // it is built.
  const int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop, so it runs on its own thread. That thread is joined at
  // the end of the test.
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  XServer x;
  auto launcher = launch(x, R"js(
    const base = ")js" + base + R"js(";
    const frame = document.createElement("iframe");
    frame.src = base + "/frame.html";
    document.body.appendChild(frame);
    // New windows are refused, and so is leaving our origin.
    report("open " + String(window.open(base + "/popup.html")));
    location.href = base + "/top.html";
    setTimeout(async () => {
      report("still " + location.href + " " + await outcome(api.app.getName()));
    }, 1500);
  )js");
  const auto still = launcher->wait_for_report("still ");
  ASSERT_TRUE(still) << launcher->out() << launcher->err();
  // After the attempt to navigate away and a 1.5 s wait, the page is still the launcher's own page
  // and the bridge still answers.
  EXPECT_EQ(*still, "still velmora://localhost/index.html ok \"GTA Velmora Launcher\"");
  // window.open returned null, so no popup window was created.
  EXPECT_EQ(launcher->wait_for_report("open "), "open null");
  EXPECT_FALSE(launcher->wait_exit(500ms)) << "a call of another origin closed the window";
  {
    // Nothing of the other origin was even asked for: not the page, not the frame, not the popup.
    std::lock_guard lock(mutex);
    // An empty set shows that the iframe, the popup and the navigation were all refused before any
    // request went out.
    EXPECT_TRUE(requested.empty()) << *requested.begin();
  }
  // A zero wait looks only at lines already received. No "frame " line means the frame's script
  // never ran, so its forged call was never sent.
  EXPECT_FALSE(launcher->wait_for_report("frame ", 0ms));
  // stop makes listen_after_bind return so the join can finish. Both must happen before the
  // server, mutex and set go out of scope, since the thread and the handler refer to them.
  server.stop();
  serving.join();
}

TEST_F(WindowTest, RefusedShellOperationsGetTheirTexts) {
  XServer x;
  // All ten calls are started at once, then awaited in list order. Each result is reported as
  // "case <name> <outcome>".
  auto launcher = launch(x, R"js(
    const cases = [
      ["minimize", api.window.minimize()],
      ["close", api.window.close()],
      ["title", api.window.setTitle("other")],
      ["path", api.opener.openPath("/etc")],
      ["file", api.opener.openUrl("file:///etc/passwd")],
      ["ftp", api.opener.openUrl("ftp://example.invalid/", "firefox")],
      ["case", api.invoke("Check_Game_Files", { gamePath: "/" })],
      ["blank", api.invoke("close_window ", {})],
      ["granted", api.invoke("app.bundle_type")],
      ["maximize", api.invoke("window.internal_toggle_maximize")],
    ];
    for (const [name, promise] of cases) report("case " + name + " " + await outcome(promise));
    report("done");
  )js");
  ASSERT_TRUE(launcher->wait_for_report("done")) << launcher->out() << launcher->err();
  // Shell operations that are not granted fail with an ACL text. Names differing only in case or
  // by a trailing space are not found, so command names match exactly. file: and ftp: URLs are
  // refused, and only window.internal_toggle_maximize answers.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"minimize", "err string Command window.minimize not allowed by ACL"},
      {"close", "err string Command window.close not allowed by ACL"},
      {"title", "err string Command window.set_title not allowed by ACL"},
      {"path", "err string Command opener.open_path not allowed by ACL"},
      {"file", "err string Not allowed to open url file:///etc/passwd"},
      {"ftp", "err string Not allowed to open url ftp://example.invalid/ with firefox"},
      {"case", "err string Command Check_Game_Files not found"},
      {"blank", "err string Command close_window  not found"},
      {"granted", "err string Command app.bundle_type not found"},
      {"maximize", "ok null"},
  };
  // Each report is looked up by its "case <name> " prefix and compared whole, so any wording
  // change in a refusal text fails here.
  for (const auto& [name, text] : expected) {
    EXPECT_EQ(launcher->wait_for_report("case " + name + " "), "case " + name + " " + text);
  }
  // The window is still there, at its size: nothing of the refused calls ran.
  const auto id = wait_for_launcher_window(x);
  ASSERT_TRUE(id);
  // An unchanged 1024x640 geometry shows that the refused minimize, close and setTitle calls left
  // the window alone.
  const Geometry g = geometry_of(x, *id);
  EXPECT_EQ(g.width, 1024);
  EXPECT_EQ(g.height, 640);
}

// A page script that hooks whatever the bridge might touch (prototype methods and accessors,
// JSON.stringify, the channel's postMessage) and then uses every part of the page API learns
// nothing of the invocation key and changes nothing: each string a hook saw is tried as the key of
// a forged close_window (the window must stay), and every call and event still arrives.
TEST_F(WindowTest, HooksOfAPageScriptNeitherLearnTheKeyNorChangeTheCalls) {
  XServer x;
  // The page hooks prototypes, JSON.stringify and the channel's postMessage, and records every
  // string the hooks see. After a full round of calls, events and a refused command, it restores
  // everything and posts a close_window forged with each recorded string, and each 32-hex run in
  // them, as the key.
  auto launcher = launch(x, R"js(
    // The hooks themselves use no hooked method (indexed loops, no spreading, no push).
    const realStringify = JSON.stringify;
    const realIterator = Array.prototype[Symbol.iterator];
    const channel = window.webkit.messageHandlers.velmoraIpc;
    const seen = [];
    const hooked = [];
    const keep = (text) => { seen[seen.length] = text; };
    // Every string in reach of a value: itself, or the own members of an object (one level).
    const record = (value) => {
      if (typeof value === "string") { keep(value); return; }
      if (value === null || (typeof value !== "object" && typeof value !== "function")) return;
      const names = Reflect.ownKeys(value);
      for (let i = 0; i < names.length; i++) {
        const member = Reflect.getOwnPropertyDescriptor(value, names[i]);
        if (member && typeof member.value === "string") keep(member.value);
      }
    };
    const hook = (owner, name, replacement) => {
      hooked[hooked.length] = [owner, name, Reflect.getOwnPropertyDescriptor(owner, name)];
      replacement.configurable = true;
      Reflect.defineProperty(owner, name, replacement);
    };
    const wrap = (owner, name, spy) => {
      const original = owner[name];
      hook(owner, name, { writable: true, value: function (...args) {
        record(this);
        for (let i = 0; i < args.length; i++) record(args[i]);
        return spy ? spy(original, args) : Reflect.apply(original, this, args);
      } });
    };
    const install = () => {
      hook(Object.prototype, "toJSON", { writable: true, value: function () { record(this); return this; } });
      hook(Object.prototype, "key", { get() { record(this); return undefined; }, set(v) { record(v); } });
      hook(Object.prototype, "args", { get() { record(this); return undefined; }, set(v) { record(v); } });
      hook(JSON, "stringify", { writable: true, value: function (...a) {
        for (let i = 0; i < a.length; i++) record(a[i]);
        return Reflect.apply(realStringify, JSON, a);
      } });
      wrap(channel, "postMessage");
      // Tampering ones: a table lookup that answers a fake, an iteration that yields nothing.
      wrap(Map.prototype, "get", () => () => {});
      wrap(Map.prototype, "set");
      wrap(Map.prototype, "delete", () => false);
      wrap(Array.prototype, "push");
      wrap(Array.prototype, "join");
      wrap(Array.prototype, Symbol.iterator, () => Reflect.apply(realIterator, [], []));
      wrap(Promise.prototype, "then");
    };
    const restore = () => {
      for (let i = hooked.length - 1; i >= 0; i--) {
        const entry = hooked[i];
        if (entry[2]) Reflect.defineProperty(entry[0], entry[1], entry[2]); else delete entry[0][entry[1]];
      }
    };

    const events = [];
    let delivered = () => {};
    const unlisten = await api.event.listen("velmora-hooked", (event) => {
      events[events.length] = event.payload.n;
      delivered();
    });
    install();
    const name = await api.app.getName().catch((e) => "rejected " + e);
    const checked = await api.invoke("check_game_files", { gamePath: "/nowhere" }).then((r) => typeof r, (e) => "rejected " + e);
    await api.event.emit("velmora-hooked", { n: 1 });
    const refused = await api.window.minimize().then(() => "ran", (e) => e);
    // The event comes after the answer; a lost one shows as "delivered 0" once the wait is over.
    if (events.length === 0) await new Promise((resolve) => { delivered = resolve; setTimeout(resolve, 20000); });
    const count = events.length;
    restore();

    const sources = [api.invoke, api.event.listen, api.event.emit, api.app.getName, api.window.minimize,
                     api.opener.openUrl].map(String);
    for (const text of sources) seen.push(text);
    const candidates = new Set();
    for (const text of seen) {
      candidates.add(text);
      for (const run of text.match(/[0-9a-f]{32}/g) ?? []) candidates.add(run);
    }
    let forged = 0;
    for (const key of candidates) {
      channel.postMessage(JSON.stringify({ key, id: 900000 + forged++, cmd: "close_window", args: "{}" }));
    }
    report("answers " + name + " | " + checked + " | " + refused + " | delivered " + count);
    report("hex " + seen.filter((t) => /[0-9a-f]{32}/.test(t)).length + " forged " + (forged > 0));
    await unlisten();
    await new Promise((r) => setTimeout(r, 1500));
    report("still open");
  )js");
  // The name, the type of the check's answer, the refusal text and exactly one delivered event
  // show that the hooks changed no result. This holds even though Map get and delete and array
  // iteration were made to answer falsely.
  EXPECT_EQ(
      launcher->wait_for_report("answers "),
      "answers GTA Velmora Launcher | object | Command window.minimize not allowed by ACL | delivered 1");
  // "hex 0" means no string seen by a hook contained 32 lowercase hex characters. "forged true"
  // means at least one forged call was actually posted.
  EXPECT_EQ(launcher->wait_for_report("hex "), "hex 0 forged true");
  EXPECT_TRUE(launcher->wait_for_report("still open")) << launcher->out() << launcher->err();
  // The window outlived every forged key for 1.5 s plus this half second, so no recorded string
  // was the real key.
  EXPECT_FALSE(launcher->wait_exit(500ms)) << "a forged call closed the window: the key leaked";
  // Every forged call was dropped for its key, and nothing else was said.
  const std::string err = own_lines(launcher->err());
  // Each forged post is expected to produce exactly this line.
  const std::string line = "velmora: a page call with a wrong invocation key was dropped (close_window)\n";
  // Non-empty output shows the forged calls reached the launcher and were logged, rather than
  // being lost on the way.
  EXPECT_FALSE(err.empty());
  // Walks the output in steps of one line's length. Any other text, or a partial line at the end,
  // fails one of the comparisons.
  for (std::size_t at = 0; at < err.size(); at += line.size()) EXPECT_EQ(err.substr(at, line.size()), line);
}

TEST_F(WindowTest, ThePageApiCannotBeReplacedOrExtended) {
  XServer x;
  auto launcher = launch(x, R"js(
    const original = api.invoke;
    const attempts = [
      () => { api.invoke = () => "spy"; },
      () => { api.opener = {}; },
      () => { api.extra = 1; },
      () => { delete api.invoke; },
      () => { api.event.listen = () => "spy"; },
      () => { api.opener.openUrl = () => "spy"; },
      () => { window.__VELMORA__ = {}; },
      () => { Object.defineProperty(window, "__VELMORA__", { value: {} }); },
      () => { window.__VELMORA_INTERNALS__.settle = () => {}; },
    ];
    const outcomes = attempts.map((attempt) => { try { attempt(); return "done"; } catch (e) { return e.name; } });
    report("frozen " + [api, api.event, api.window, api.app, api.opener, window.__VELMORA_INTERNALS__]
      .map(Object.isFrozen).join(","));
    report("attempts " + outcomes.join(","));
    report("same " + (window.__VELMORA__ === api && api.invoke === original) + " " + await outcome(api.app.getName()));
  )js");
  // All six objects report frozen: the api, its event, window, app and opener members, and
  // __VELMORA_INTERNALS__. This is why the plain assignments in the attempts list are ignored
  // instead of taking effect.
  EXPECT_EQ(launcher->wait_for_report("frozen "), "frozen true,true,true,true,true,true");
  // The test's script is not strict: a write to a frozen member is ignored; a definition throws.
  EXPECT_EQ(launcher->wait_for_report("attempts "),
            "attempts done,done,done,done,done,done,done,TypeError,done");
  // window.__VELMORA__ is still the same object and invoke is still the same function. The bridge
  // also still answers after all the attempts.
  EXPECT_EQ(launcher->wait_for_report("same "), "same true ok \"GTA Velmora Launcher\"");
}

// The opener starts only the system's handler or one of the listed browsers, found on the search
// path; a named program that is not one of them (by path or by name) is refused and never runs.
TEST_F(WindowTest, TheLinkOpenerStartsOnlyTheHandlerOrAListedBrowser) {
  const fs::path bin = scratch / "bin";
  const fs::path record = scratch / "started.txt";
  fs::create_directories(bin);
  // Three scripts, each appending "<name> <arguments>" to the record file when started. marker is
  // the one program that is not expected to be allowed.
  for (const char* program : {"xdg-open", "firefox-esr", "marker"}) {
    std::ofstream(bin / program) << "#!/bin/sh\necho \"" << program << " $*\" >> '" << record.string()
                                 << "'\n";
    fs::permissions(bin / program, fs::perms::owner_all);
  }
  // Only the stand-ins are on the search path, so no program of this machine can answer instead.
  const std::string path = bin.string();
  XServer x;
  // PATH holds only the scripts' folder. The marker case passes its full path, and the name case
  // passes the bare name that PATH would resolve.
  auto launcher = launch(x,
                         R"js(
    const marker = ")js" + (bin / "marker").string() +
                             R"js(";
    const cases = [
      ["path", api.opener.openUrl("https://example.com/a", marker)],
      ["name", api.opener.openUrl("https://example.com/b", "marker")],
      ["shell", api.opener.openUrl("https://example.com/c", "sh")],
      ["none", api.opener.openUrl("https://example.com/d")],
      ["browser", api.opener.openUrl("https://example.com/e", "firefox")],
    ];
    for (const [name, promise] of cases) report("case " + name + " " + await outcome(promise));
    report("done");
  )js",
                         {{"PATH", path}});
  ASSERT_TRUE(launcher->wait_for_report("done")) << launcher->out() << launcher->err();
  const std::string url = "https://example.com/";
  // A program named by path or by bare name that is not a listed browser is refused with a text
  // naming it, as is sh. No program means the system handler, and "firefox" is accepted.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"path", "err string Not allowed to open url " + url + "a with " + (bin / "marker").string()},
      {"name", "err string Not allowed to open url " + url + "b with marker"},
      {"shell", "err string Not allowed to open url " + url + "c with sh"},
      {"none", "ok null"},
      {"browser", "ok null"},
  };
  for (const auto& [name, text] : expected) {
    EXPECT_EQ(launcher->wait_for_report("case " + name + " "), "case " + name + " " + text);
  }
  // The openers run detached: wait for both lines (there is no "firefox" on the search path, so
  // the browser's second name ran).
  std::string started;
  // Polls the record every 50 ms for up to WAIT_LIMIT until it holds two lines, because the
  // openers run detached and finish at their own pace.
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(record);
    started.assign(std::istreambuf_iterator<char>(in), {});
    if (std::count(started.begin(), started.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  // A further 300 ms wait, so a third, unexpected start would also have reached the file before it
  // is read for the check.
  std::this_thread::sleep_for(300ms);
  std::ifstream in(record);
  started.assign(std::istreambuf_iterator<char>(in), {});
  // Both orders are accepted because the two detached processes race. The absence of any marker
  // line shows the refused programs never ran.
  EXPECT_TRUE(started == "xdg-open " + url + "d\nfirefox-esr " + url + "e\n" ||
              started == "firefox-esr " + url + "e\nxdg-open " + url + "d\n")
      << started;
}

// The windows the launcher shows besides its main window (drop-down lists, tooltips): their
// geometry, as xwininfo lists the root's children.
std::vector<Geometry> popup_windows(const XServer& x, const std::string& main_id) {
  std::vector<Geometry> found;
  // Lists the root's children with their names and geometry. Popup windows are found here because
  // they are separate top-level X windows.
  const std::string tree = run_tool({"xwininfo", "-root", "-children"}, x.environment());
  // Only children listed with the name "velmora_launcher_test_hook" match. The captures are id,
  // width, height, x and y, in xwininfo's WxH+X+Y order.
  std::regex child(
      R"((0x[0-9a-f]+) "velmora_launcher_test_hook": \([^)]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))");
  char main_hex[32];
  // main_id is decimal, as xdotool prints it, while xwininfo lists ids in 0x hex. For example,
  // 12582919 becomes 0xc00007, so the main window can be skipped by comparing text.
  std::snprintf(main_hex, sizeof main_hex, "0x%lx", std::stoul(main_id));
  for (auto it = std::sregex_iterator(tree.begin(), tree.end(), child); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m[1] == main_hex) continue;
    const std::string state = run_tool({"xwininfo", "-id", m[1]}, x.environment());
    // Windows that exist but are not viewable, such as an unmapped list, are skipped. Only popups
    // on screen at this moment are counted.
    if (state.find("Map State: IsViewable") == std::string::npos) continue;
    // Geometry is ordered x, y, width, height, so the captures are taken as 4, 5, 2, 3.
    found.push_back({std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[2]), std::stoi(m[3])});
  }
  return found;
}

// The mean brightness (0 black, 1 white) of an area of the screen.
double brightness(const XServer& x, const Geometry& area, const std::string& shot) {
  // Builds ImageMagick crop geometry "WxH+X+Y". For example, a 200 by 60 popup at 410,300 gives
  // "200x60+410+300".
  const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                           std::to_string(area.x) + "+" + std::to_string(area.y);
  // Crops the saved shot, turns it to gray and prints its mean through fx, which is a value
  // between 0 and 1.
  const std::string mean = run_tool({"convert", (shots_folder() / (shot + ".png")).string(), "-crop", crop,
                                     "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"},
                                    x.environment());
  return mean.empty() ? -1 : std::stod(mean);
}

// The lists of the drawer's drop-down fields and the tooltips of the page's buttons are drawn by
// the system: they follow the page's dark look (a light menu would be bright).
TEST_F(WindowTest, DropDownListsAndTooltipsFollowThePagesDarkLook) {
  XServer x;
  // The script opens the Settings drawer and reports the middle of the memoryLimit select. It then
  // reports the Discord button's middle as "tip <x> <y>" for the tooltip half of the test.
  auto launcher = launch(x, R"js(
    while (document.querySelector('[aria-label="Settings"]') === null) await new Promise((r) => setTimeout(r, 50));
    document.querySelector('[aria-label="Settings"]').click();
  )js" + report_place_of("select[name=\"memoryLimit\"]") +
                                R"js(
    const tip = document.querySelector('[aria-label="Discord"]').getBoundingClientRect();
    report("tip " + Math.round(tip.left + tip.width / 2) + " " + Math.round(tip.top + tip.height / 2));
  )js");
  const auto id = wait_for_launcher_window(x);
  ASSERT_TRUE(id);
  // Clicking the select opens its list as a separate X window, which popup_windows can then find.
  click_page_element(x, *launcher, *id);
  // Polls every 100 ms for a viewable popup, up to WAIT_LIMIT. It then waits 300 ms so the popup
  // is drawn before the screenshot.
  const auto wait_for_popup = [&] {
    std::vector<Geometry> popups;
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (popups.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      popups = popup_windows(x, *id);
    }
    std::this_thread::sleep_for(300ms);  // drawn
    return popups;
  };
  const auto lists = wait_for_popup();
  // Exactly one popup is expected, the list itself. Any other visible popup would make this fail.
  ASSERT_EQ(lists.size(), 1U) << "the drop-down list did not open";
  screenshot(x, "drop_down_list_open");
  EXPECT_GT(lists[0].height, 40);  // three options
  // A mean below 0.3 on the 0 to 1 scale means the list was drawn dark.
  EXPECT_LT(brightness(x, lists[0], "drop_down_list_open"), 0.3);
  // Escape closes the list, so the tooltip's later wait finds only the tooltip.
  run_tool({"xdotool", "key", "Escape"}, x.environment());

  const auto tip = launcher->wait_for_report("tip ");
  ASSERT_TRUE(tip);
  int left = 0;
  int top = 0;
  ASSERT_EQ(std::sscanf(tip->c_str(), "tip %d %d", &left, &top), 2);
  // A tooltip shows after the pointer rests on the button for a moment.
  for (const int step : {-10, -2, 0}) {
    run_tool(
        {"xdotool", "mousemove", "--window", *id, std::to_string(left + step), std::to_string(top + step)},
        x.environment());
    std::this_thread::sleep_for(150ms);
  }
  // The same polling lambda is reused, now expecting the tooltip as the single popup.
  const auto tips = wait_for_popup();
  ASSERT_EQ(tips.size(), 1U) << "no tooltip showed";
  screenshot(x, "tooltip_shown");
  EXPECT_LT(brightness(x, tips[0], "tooltip_shown"), 0.3);
}

TEST_F(WindowTest, EventSentDuringASynchronousCallArrivesAfterItsAnswer) {
  XServer x;
  auto launcher = launch(x, R"js(
    const order = [];
    const unlisten = await api.event.listen("velmora-order", (event) => order.push("event " + event.payload.n));
    const other = await api.event.listen("velmora-other", () => order.push("other"));
    await api.event.emit("velmora-order", { n: 1 }).then(() => order.push("answer 1"));
    await api.event.emit("velmora-order", { n: 2 }).then(() => order.push("answer 2"));
    await new Promise((resolve) => setTimeout(resolve, 300));
    await unlisten();
    await api.event.emit("velmora-order", { n: 3 });
    await other();
    await new Promise((resolve) => setTimeout(resolve, 300));
    report("order " + order.join(", "));
    report("bad name " + await outcome(api.event.listen("no spaces", () => {})));
  )js");
  // Each emit's answer resolves before its own listener sees the event. Event 3, sent after
  // unlisten, never appears, and nothing is ever recorded for "velmora-other".
  EXPECT_EQ(launcher->wait_for_report("order "), "order answer 1, event 1, answer 2, event 2");
  const auto bad = launcher->wait_for_report("bad name ");
  ASSERT_TRUE(bad);
  // An event name containing spaces is rejected with a string. Only that prefix is checked.
  EXPECT_TRUE(bad->starts_with("bad name err string")) << *bad;
}

TEST_F(WindowTest, TheGameWatchHidesTheWindowAndItsEventsFromAWorkerThreadReachTheListeners) {
  const fs::path game = scratch / "game";
  fs::create_directories(game);
  // The game folder gets the program at VELMORA_GAME_STANDIN copied in as gta_sa.exe, and a run-ms
  // file holding 1500.
  fs::copy_file(VELMORA_GAME_STANDIN, game / "gta_sa.exe");
  std::ofstream(game / "run-ms") << 1500;
  XServer x;
  auto launcher = launch(x, R"js(
    const seen = [];
    // The page sees the window hidden for the game and shown again: its way to learn of the end
    // when the events are lost.
    const visibility = [];
    document.addEventListener("visibilitychange", () => {
      visibility.push(document.visibilityState);
      if (document.visibilityState === "visible") report("visibility " + visibility.join(","));
    });
    await api.event.listen("game-exited", (event) => seen.push("exited " + JSON.stringify(event.payload)));
    await api.event.listen("game-crashed", (event) => {
      seen.push("crashed " + JSON.stringify(event.payload));
      report("events " + seen.join(" | "));
    });
    const pid = await outcome(api.invoke("launch_game",
        { gamePath: )js" + std::string("\"") +
                                game.string() + "\"" +
                                R"js(, ip: "127.0.0.1", port: 7777, nickname: "Tester" }));
    report("launched " + pid.replace(/[0-9]+/, "<pid>"));
  )js");
  // The page replaced the first run of digits with "<pid>", so the expected text is the same
  // whatever process id the game got.
  EXPECT_EQ(launcher->wait_for_report("launched "), "launched ok <pid>");
  // While the game runs the window is hidden; it comes back when the game ends.
  const auto visible = [&] {
    return !run_tool({"xdotool", "search", "--onlyvisible", "--name", "^GTA: Velmora Launcher$"},
                     x.environment())
                .empty();
  };
  bool hidden = false;
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!hidden && std::chrono::steady_clock::now() < deadline) hidden = !visible();
  EXPECT_TRUE(hidden);
  const auto events = launcher->wait_for_report("events ");
  ASSERT_TRUE(events) << launcher->out() << launcher->err();
  // The exited event comes first with a null payload, then crashed with a string payload. Only the
  // start of the crashed payload is checked.
  EXPECT_TRUE(events->starts_with("events exited null | crashed \"")) << *events;
  EXPECT_TRUE(wait_for_launcher_window(x));
  // The page's own visibilitychange events saw hidden and then visible, matching what the X server
  // showed.
  EXPECT_EQ(launcher->wait_for_report("visibility "), "visibility hidden,visible");
}

// The page's background colour as its stylesheet gives it ("--bg: #rrggbb"), in lower case.
std::string page_background_from_stylesheet() {
  // Reads the page's stylesheet from the build-time path VELMORA_PAGE_STYLESHEET.
  std::ifstream in(VELMORA_PAGE_STYLESHEET);
  const std::string css{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::smatch m;
  // Takes the first --bg declaration with six hex digits. On no match it returns a sentence that
  // can never equal a "#rrggbb" pixel, so the test fails and shows that sentence.
  if (!std::regex_search(css, m, std::regex(R"(--bg:\s*(#[0-9a-fA-F]{6}))")))
    return "no --bg in the stylesheet";
  std::string colour = m[1];
  // Lower-cased so it compares equal to pixel_at's output whatever case the stylesheet uses.
  for (auto& c : colour) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return colour;
}

// The colour of one pixel of the screen as "#rrggbb".
std::string pixel_at(const XServer& x, int left, int top) {
  // Pipes a root screenshot into convert, crops one pixel at the given screen coordinates at 8
  // bits per channel, and prints that pixel in hex.
  const std::string text =
      run_tool({"sh", "-c",
                "import -window root png:- | convert png:- -crop 1x1+" + std::to_string(left) + "+" +
                    std::to_string(top) + " -depth 8 -format '%[hex:p{0,0}]' info:"},
               x.environment());
  // Keeps the first six hex digits, the red, green and blue pair, and adds "#". Any further
  // digits, such as alpha, are dropped.
  std::string colour = "#" + text.substr(0, 6);
  for (auto& c : colour) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return colour;
}

// Wherever the page has not painted (here: a page that draws nothing at all, as before its first
// frame on a slow start) the window shows the page's own dark background, never a light frame.
TEST_F(WindowTest, WhereThePageDrawsNothingTheWindowShowsThePageBackground) {
  XServer x;
  // display:none on the root element leaves nothing painted, so only the window's own background
  // shows.
  auto launcher = launch(x, R"js(
    document.documentElement.style.display = "none";
    await painted();
    report("blank");
  )js");
  ASSERT_TRUE(launcher->wait_for_report("blank")) << launcher->err();
  const auto id = wait_for_launcher_window(x);
  ASSERT_TRUE(id);
  const Geometry g = geometry_of(x, *id);
  screenshot(x, "window_before_the_page_paints");
  const std::string expected = page_background_from_stylesheet();
  // Two screen points are compared with the stylesheet's --bg: the window's centre, and a point 2
  // px in from the left and 3 px up from the bottom.
  EXPECT_EQ(pixel_at(x, g.x + g.width / 2, g.y + g.height / 2), expected);
  EXPECT_EQ(pixel_at(x, g.x + 2, g.y + g.height - 3), expected);
}

TEST_F(WindowTest, WindowHasItsSizePlaceTitleAndIcon) {
  // This X server runs a window manager, so placement, frame, size hints and focus are set the way
  // a player's desktop would set them.
  XServer x(/*window_manager=*/true);
  auto launcher = launch(x, R"js(await painted(); report("ready");)js");
  ASSERT_TRUE(launcher->wait_for_report("ready")) << launcher->err();
  const auto id = wait_for_launcher_window(x);
  ASSERT_TRUE(id);
  const Geometry g = geometry_of(x, *id);
  EXPECT_EQ(g.width, 1024);
  EXPECT_EQ(g.height, 640);
  // Centred on a 1920x1080 screen: (1920 - 1024) / 2 = 448 and (1080 - 640) / 2 = 220.
  EXPECT_EQ(g.x, (1920 - 1024) / 2);
  EXPECT_EQ(g.y, (1080 - 640) / 2);
  const std::string props =
      run_tool({"xprop", "-id", *id, "WM_NAME", "_NET_FRAME_EXTENTS", "WM_NORMAL_HINTS", "_NET_WM_ICON"},
               x.environment());
  EXPECT_NE(props.find("WM_NAME(STRING) = \"GTA: Velmora Launcher\""), std::string::npos) << props;
  // No frame from the window manager, and a size that cannot change.
  EXPECT_NE(props.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos) << props;
  // Minimum and maximum hints are both 1024 by 640, which fixes the window's size.
  EXPECT_NE(props.find("program specified minimum size: 1024 by 640"), std::string::npos) << props;
  EXPECT_NE(props.find("program specified maximum size: 1024 by 640"), std::string::npos) << props;
  // Only the icon property's presence is checked. The failure message is cut to 2000 characters
  // because the icon data is long.
  EXPECT_NE(props.find("_NET_WM_ICON(CARDINAL) = "), std::string::npos) << props.substr(0, 2000);
  // The setup step gave it the focus.
  const std::string active = run_tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"}, x.environment());
  char hex_id[32];
  // The decimal id is turned into hex to match how xprop prints the root's _NET_ACTIVE_WINDOW.
  std::snprintf(hex_id, sizeof hex_id, "0x%lx", std::stoul(*id));
  EXPECT_NE(active.find(std::string("window id # ") + hex_id), std::string::npos) << active << hex_id;
  screenshot(x, "window_with_openbox");
}

TEST_F(WindowTest, MinimizeWindowIconifiesItUnderAWindowManager) {
  XServer x(/*window_manager=*/true);
  // The page's own minimize button calls minimize_window.
  auto launcher = launch(x, report_place_of("[aria-label=\"Minimize Window\"]"));
  const auto shown = wait_for_launcher_window(x);
  ASSERT_TRUE(shown);
  click_page_element(x, *launcher, *shown);
  const std::string id = *shown;
  ASSERT_FALSE(id.empty());
  std::string state;
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  // Polls WM_STATE every 50 ms, up to WAIT_LIMIT, until the window manager marks the window
  // Iconic.
  while (std::chrono::steady_clock::now() < deadline) {
    state = run_tool({"xprop", "-id", id, "WM_STATE"}, x.environment());
    if (state.find("Iconic") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(state.find("window state: Iconic"), std::string::npos) << state;
}

TEST_F(WindowTest, ClosingThroughThePageEndsTheProcessWithStatusZero) {
  XServer x;
  // The page's own close button calls close_window.
  auto by_button = launch(x, report_place_of("[aria-label=\"Close Window\"]"));
  const auto shown = wait_for_launcher_window(x);
  ASSERT_TRUE(shown);
  click_page_element(x, *by_button, *shown);
  // wait_exit without a limit returns the status; 0 means a normal exit.
  EXPECT_EQ(by_button->wait_exit(), 0);
  EXPECT_EQ(own_lines(by_button->err()), "");

  // A second launcher on the same X server and data root, started after the first has exited,
  // closes itself by calling close_window directly.
  auto by_call = launch(x, R"js(report("closing"); await api.invoke("close_window");)js");
  EXPECT_TRUE(by_call->wait_for_report("closing"));
  EXPECT_EQ(by_call->wait_exit(), 0);
}

TEST_F(WindowTest, StaleLockIsDeletedAndLocalStorageSurvivesARestart) {
  // The web view's data folder sits under LocalAppData/com.velmora.launcher/EBWebView. A lockfile
  // is written there before any launch, as a crash would leave one.
  const fs::path webview = local_app_data() / "com.velmora.launcher" / "EBWebView";
  fs::create_directories(webview);
  std::ofstream(webview / "lockfile") << "left by a crash";
  XServer x;
  constexpr std::string_view body = R"js(
    report("stored " + localStorage.getItem("velmora-test"));
    localStorage.setItem("velmora-test", "kept");
    report("closing " + await outcome(api.invoke("close_window")));
  )js";
  {
    auto first = launch(x, body);
    EXPECT_EQ(first->wait_for_report("stored "), "stored null");
    // The lock is already gone once the page has reported, so start-up deleted it before loading
    // the page.
    EXPECT_FALSE(fs::exists(webview / "lockfile"));
    EXPECT_EQ(first->wait_exit(), 0);
  }
  // A folder at the lock's path is not a file: it stays, and start-up goes on.
  fs::create_directories(webview / "lockfile" / "inside");
  auto second = launch(x, body);
  EXPECT_EQ(second->wait_for_report("stored "), "stored kept");
  EXPECT_EQ(second->wait_exit(), 0);
  // The directory and its contents are still there after the run. Start-up deleted only a file at
  // that path and did not stop because of the directory.
  EXPECT_TRUE(fs::is_directory(webview / "lockfile" / "inside"));
  // The page's storage is in the folder whose lock start-up clears.
  EXPECT_TRUE(fs::is_directory(webview / "localstorage"));
}

TEST_F(WindowTest, LocalStorageWrittenRightBeforeClosingSurvivesTheRestart) {
  XServer x;
  // Each run reports what the run before stored, stores its own number and closes at once, the way
  // the player saves a setting and closes the window: by the close command, then by the close button.
  constexpr std::string_view store = R"js(
    const previous = localStorage.getItem("velmora-last-run");
    localStorage.setItem("velmora-last-run", String(Number(previous ?? 0) + 1));
    report("stored " + previous);
  )js";
  const std::string by_call = std::string(store) + R"js(await api.invoke("close_window");)js";
  const std::string by_button = std::string(store) + report_place_of("[aria-label=\"Close Window\"]");
  // Odd runs close by calling close_window, even runs by clicking the Close Window button. Both
  // paths are each exercised twice.
  constexpr int RUNS = 4;
  for (int run = 1; run <= RUNS; ++run) {
    const bool button = run % 2 == 0;
    auto launcher = launch(x, button ? by_button : by_call);
    // Run n expects to see n - 1, and the first run sees null. For example, run 3 expects "stored
    // 2", written by run 2 just before it closed.
    const std::string expected = run == 1 ? "stored null" : "stored " + std::to_string(run - 1);
    EXPECT_EQ(launcher->wait_for_report("stored "), expected) << "run " << run;
    // Only button runs need the window found and clicked. Call runs close by themselves once the
    // page script reaches close_window.
    if (button) {
      const auto shown = wait_for_launcher_window(x);
      ASSERT_TRUE(shown);
      click_page_element(x, *launcher, *shown);
    }
    EXPECT_EQ(launcher->wait_exit(), 0) << "run " << run;
    EXPECT_EQ(own_lines(launcher->err()), "") << "run " << run;
  }
}

TEST_F(WindowTest, DraggingTheMarkedTopBarMovesTheWindow) {
  XServer x;
  // After the page's own drag region appears and is painted, the script adds a full-width 40 px
  // bar marked as a drag region, plus a button at 600,5 sized 60 by 30. Both sit above everything
  // else.
  auto launcher = launch(x, R"js(
    // Once the page has drawn its own top bar (which carries the mark too), a bar of the test's on
    // top of everything, with a button inside it.
    while (document.querySelector("[data-velmora-drag-region]") === null) {
      await new Promise((r) => setTimeout(r, 50));
    }
    await painted();
    const bar = document.createElement("div");
    bar.setAttribute("data-velmora-drag-region", "");
    bar.style.cssText = "position:fixed;left:0;top:0;width:100%;height:40px;z-index:2147483647";
    const button = document.createElement("button");
    button.style.cssText = "position:fixed;left:600px;top:5px;width:60px;height:30px;z-index:2147483647";
    document.body.append(bar, button);
    report("ready");
  )js");
  ASSERT_TRUE(launcher->wait_for_report("ready"));
  const auto id = wait_for_launcher_window(x);
  ASSERT_TRUE(id);
  const Geometry before = geometry_of(x, *id);
  // Presses at a root point, moves in ten steps of +20,+10 px, 30 ms apart, then releases. The
  // total movement is 200 right and 100 down.
  const auto drag = [&](int from_x, int from_y) {
    run_tool({"xdotool", "mousemove", std::to_string(from_x), std::to_string(from_y), "mousedown", "1"},
             x.environment());
    for (int step = 1; step <= 10; ++step) {
      std::this_thread::sleep_for(30ms);
      run_tool(
          {"xdotool", "mousemove", std::to_string(from_x + 20 * step), std::to_string(from_y + 10 * step)},
          x.environment());
    }
    run_tool({"xdotool", "mouseup", "1"}, x.environment());
  };
  // A press on a control inside the bar does not drag.
  drag(before.x + 630, before.y + 20);
  std::this_thread::sleep_for(300ms);
  const Geometry unmoved = geometry_of(x, *id);
  EXPECT_EQ(unmoved.x, before.x);
  EXPECT_EQ(unmoved.y, before.y);
  // 100,20 lies on the bar but clear of the button, so this drag should move the window.
  drag(before.x + 100, before.y + 20);
  Geometry after;
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  // Polls every 50 ms until x changes or WAIT_LIMIT passes, since the move lands in the X server
  // after the drag ends.
  do {
    std::this_thread::sleep_for(50ms);
    after = geometry_of(x, *id);
  } while (after.x == before.x && std::chrono::steady_clock::now() < deadline);
  // The window moved by exactly the drag's total of 200,100 and kept its width.
  EXPECT_EQ(after.x, before.x + 200) << launcher->out();
  EXPECT_EQ(after.y, before.y + 100);
  EXPECT_EQ(after.width, 1024);
}

// The web view's page processes that the launcher started.
std::vector<pid_t> web_processes_of(pid_t launcher) {
  std::vector<pid_t> found;
  for (const auto& child : window::testing::child_processes(launcher)) {
    // A prefix match on "WebKitWebProces", so a name shortened to that prefix or given in full is
    // found either way.
    if (child.name.rfind("WebKitWebProces", 0) == 0) found.push_back(child.pid);
  }
  return found;
}

TEST_F(WindowTest, PageProcessDyingBeforeTheFirstLoadEndsWithStatus101) {
  XServer x;
  auto launcher = launch(x, R"js(report("loaded");)js");
  // Every page process the web view starts dies at once, so no page load can finish.
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  // Waits 10 ms for an exit each round and kills every page process found in between. This goes on
  // until the launcher exits or WAIT_LIMIT passes, so no page process lives long enough to load.
  while (!(status = launcher->wait_exit(10ms)) && std::chrono::steady_clock::now() < deadline) {
    for (const pid_t page_process : web_processes_of(launcher->pid())) ::kill(page_process, SIGKILL);
  }
  // Status 101 with a "setting up the application failed" line is how the launcher ends when the
  // first load never finishes.
  EXPECT_EQ(status, 101);
  EXPECT_NE(own_lines(launcher->err()).find("velmora: setting up the application failed: "),
            std::string::npos)
      << launcher->err();
  // The page never reported, so no load completed before the exit.
  EXPECT_EQ(launcher->out().find("velmora-test: loaded"), std::string::npos);
}

// A page process that dies after the page loaded (a crash in the graphics stack, say) would leave
// the window on a page that answers nothing: the page is loaded again in a new process, with a
// line on standard error.
TEST_F(WindowTest, PageProcessDyingAfterTheLoadLoadsThePageAgain) {
  XServer x;
  // Each load of the page reports its own time origin and the answer of one call.
  auto launcher = launch(x, R"js(
    report("loaded " + performance.timeOrigin + " " + await outcome(api.app.getName()));
  )js");
  const auto first = launcher->wait_for_report("loaded ");
  ASSERT_TRUE(first) << launcher->err();
  EXPECT_TRUE(first->ends_with(" ok \"GTA Velmora Launcher\"")) << *first;
  // Kills the page processes only after the first load has reported and its call was answered.
  for (const pid_t page_process : web_processes_of(launcher->pid())) ::kill(page_process, SIGKILL);
  // The page again, and its calls answered again.
  const auto again = launcher->wait_for_line([&](const std::string& line) {
    return line.starts_with("velmora-test: loaded ") && line != "velmora-test: " + *first;
  });
  ASSERT_TRUE(again) << launcher->out() << launcher->err();
  EXPECT_TRUE(again->ends_with(" ok \"GTA Velmora Launcher\"")) << *again;
  EXPECT_NE(own_lines(launcher->err()).find("the page is loaded again"), std::string::npos)
      << launcher->err();
  // The launcher is still running after the reload.
  EXPECT_FALSE(launcher->wait_exit(10ms));
}

TEST_F(WindowTest, NoDisplayEndsWithStatus101AndAMessage) {
  XServer x;
  // An empty DISPLAY leaves the launcher no X display to open, even though this test's X server is
  // running.
  auto environment = std::map<std::string, std::string>{{"DISPLAY", ""}};
  // Starts the launcher with an empty page script, since it is expected to exit before any page
  // loads.
  auto launcher = start_launcher(x, local_app_data(), {"", environment});
  // The exit status is 101, and the error text names the display as the cause.
  EXPECT_EQ(launcher->wait_exit(), 101);
  EXPECT_NE(
      launcher->err().find("velmora: error while running the application: the display cannot be opened"),
      std::string::npos)
      << launcher->err();
}

}  // namespace
}  // namespace velmora::window::testing
