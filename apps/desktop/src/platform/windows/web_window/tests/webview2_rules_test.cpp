// What the WebView2 window decides, without a runtime: the answers it hands the web view for the
// page files, where the page may go, how a posted message reaches the page bridge, and the page
// scripts as the window installs them (run in node where it is there).
#include "platform/windows/web_window/rules/webview2_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_file_table.h"
#include "shell/page_files.h"
#include "support/page_file_cases.h"
#include "support/recorders.h"
#include "support/scratch_folder.h"
#include "velmora/ascii.h"
#include "velmora/json/writer.h"
#include "window/application.h"
#include "window/page_bridge.h"

namespace velmora::platform::webview2 {
namespace {

// The origin used throughout, which the window also registers as its custom scheme's origin.
constexpr std::string_view ORIGIN = "velmora://localhost";
constexpr std::string_view PAGE = "velmora://localhost/index.html";

// Each listed request, served and turned into an answer, must show 200 and OK. Its headers must be
// exactly its content type followed by the allow-origin header for ORIGIN, and its body must be
// the embedded asset under the request's key.
TEST(WebView2PageFiles, EveryRequestIsAnsweredWithTheFileItsTypeAndOurOrigin) {
  for (const auto& request : velmora::testing::page_file_requests()) {
    SCOPED_TRACE(request.url);
    const ResourceAnswer answer = resource_answer(window::serve_page_file(request.url));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.reason, "OK");
    EXPECT_EQ(answer.headers, "Content-Type: " + std::string(request.content_type) +
                                  "\r\nAccess-Control-Allow-Origin: " + std::string(ORIGIN));
    EXPECT_EQ(answer.body, shell::get_embedded_asset(request.key));
  }
}

TEST(WebView2PageFiles, AContentTypeOutsideTheHeadersIsSentFirst) {
  // The content type comes from outside the headers, so it is placed ahead of them. In the third
  // case a lower-case content-type header suppresses the outside one.
  const ResourceAnswer answer = resource_answer({"x", "text/css", {{"Access-Control-Allow-Origin", "o"}}});
  EXPECT_EQ(answer.headers, "Content-Type: text/css\r\nAccess-Control-Allow-Origin: o");
  EXPECT_EQ(resource_answer({"", "text/css", {}}).headers, "Content-Type: text/css");
  EXPECT_EQ(resource_answer({"", "text/css", {{"content-type", "a/b"}}}).headers, "content-type: a/b");
  EXPECT_EQ(resource_filter(ORIGIN), "velmora://localhost/*");
}

TEST(WebView2Navigation, OnlyOurOwnOriginIsAllowed) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // Each refused case differs from ORIGIN in host, port, user part or scheme, or uses a scheme
  // with no origin of ours; query and fragment alone keep an address allowed.
  const Case cases[] = {
      {"velmora://localhost/index.html", true},
      {"velmora://localhost", true},
      {"velmora://localhost/", true},
      {"velmora://localhost?x=1", true},
      {"velmora://localhost#top", true},
      {std::string(ORIGIN) + std::string(page_files::MAIN_SCRIPT.key), true},
      {"velmora://localhost.evil/index.html", false},
      {"velmora://localhost:8080/index.html", false},
      {"velmora://evil@localhost/index.html", false},
      {"velmora://other/index.html", false},
      {"https://localhost/index.html", false},
      {"http://velmora.localhost/", false},
      {"https://www.youtube.com/@velmorarp", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"blob:velmora://localhost/5f0c1d2e-0000-4000-8000-000000000000", false},
      {"file:///C:/Windows/win.ini", false},
      {"file://localhost/C:/Windows/win.ini", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_allowed(c.url, ORIGIN), c.allowed) << c.url;
  }
  // With no origin given, even our own page is refused.
  EXPECT_FALSE(navigation_allowed("velmora://localhost/index.html", ""));
}

// The route from WebMessageReceived to the page bridge, as the window wires it: the bridge gets
// the text of its channel with the address of the page that posted it.
class WebView2MessageRoute : public ::testing::Test {
 protected:
  // A page host that records evaluated scripts and runs each posted job at once on the calling
  // thread, so the bridge finishes its work inside deliver.
  class Host final : public window::PageHost {
   public:
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    bool post(std::function<void()> job) override {
      job();
      return true;
    }
    bool on_ui_thread() const override { return true; }
    std::shared_ptr<WindowHandle> window_handle() override { return window; }
    void start_dragging() override {}
    void toggle_maximize() override {}
    bool open_url(const std::string&, std::optional<Browser>) override { return false; }

    std::vector<std::string> scripts;
    std::shared_ptr<velmora::testing::RecordingWindow> window =
        std::make_shared<velmora::testing::RecordingWindow>();
  };

  // Hands `posted` to the channel it names, as the window's WebMessageReceived handler does.
  void deliver(std::string_view posted, std::string_view page = PAGE) {
    // An unrouted message is dropped silently, as in the window's handler.
    if (auto routed = route_web_message(posted, channels)) {
      channels[routed->channel].receive(std::move(routed->text), std::string(page));
    }
  }

  // The page-call JSON: key and command as string literals, and args as the JSON string "{}".
  static std::string call_text(std::string_view key, int id, std::string_view command) {
    return "{\"key\":" + window::js_string_literal(key) + ",\"id\":" + std::to_string(id) +
           ",\"cmd\":" + window::js_string_literal(command) + ",\"args\":\"{}\"}";
  }

  // A fresh fixture, and so a fresh key, is made for each test; the calls below must carry this
  // key to be dispatched.
  const std::string key = window::make_invocation_key();
  std::vector<std::string> dispatched;  // commands that reached the dispatcher
  std::vector<std::string> other_channel;
  std::shared_ptr<Host> host = std::make_shared<Host>();
  // The dispatcher records each command's name and reports it handled.
  std::shared_ptr<window::PageBridge> bridge = std::make_shared<window::PageBridge>(
      key, "main", std::string(ORIGIN),
      window::AppInfo{"GTA Velmora Launcher", "1.0.0", "com.velmora.launcher", "1.0.0"},
      std::make_shared<shell::ManagedState>(),
      [this](shell::PageCall call, const shell::ManagedState&) {
        dispatched.push_back(call.command);
        return true;
      },
      host);
  // Index 0 feeds the bridge, and index 1 records its text, so a message that reaches the wrong
  // channel shows up in the other list.
  std::vector<MessageChannel> channels{
      {std::string(window::PAGE_CALL_CHANNEL),
       [bridge = bridge](std::string text, std::string page_url) { bridge->receive(text, page_url); }},
      {"velmoraTest", [this](std::string text, std::string) { other_channel.push_back(std::move(text)); }},
  };
};

TEST_F(WebView2MessageRoute, ACallWithTheKeyReachesTheDispatcher) {
  deliver(std::string(window::PAGE_CALL_CHANNEL) + "\n" + call_text(key, 1, "check_game_files"));
  EXPECT_EQ(dispatched, std::vector<std::string>{"check_game_files"});
  // The second newline stays in the text, since only the first one splits.
  deliver("velmoraTest\nline one\nline two");
  EXPECT_EQ(other_channel, std::vector<std::string>{"line one\nline two"});
}

TEST_F(WebView2MessageRoute, ACallWithoutTheKeyOrOffTheRouteIsDropped) {
  const std::string channel(window::PAGE_CALL_CHANNEL);
  ::testing::internal::CaptureStderr();
  // A zero-filled key of the right length, an empty key, no key field, and the right key from a
  // foreign page are all dropped by the bridge. Standard error is captured around these so what is
  // written for them stays out of the test's output.
  deliver(channel + "\n" + call_text(std::string(key.size(), '0'), 1, "check_game_files"));
  deliver(channel + "\n" + call_text("", 2, "check_game_files"));
  deliver(channel + "\n{\"id\":3,\"cmd\":\"check_game_files\",\"args\":\"{}\"}");
  deliver(channel + "\n" + call_text(key, 4, "check_game_files"), "https://evil.example/index.html");
  ::testing::internal::GetCapturedStderr();
  // With no newline, no channel is named, so routing drops it before the bridge.
  deliver(call_text(key, 5, "check_game_files"));                   // no channel named
  deliver("velmoraipc\n" + call_text(key, 6, "check_game_files"));  // names are exact
  // The empty name before the newline matches no channel.
  deliver("\n" + call_text(key, 7, "check_game_files"));
  EXPECT_TRUE(dispatched.empty());
  EXPECT_TRUE(other_channel.empty());
}

TEST(WebView2Scripts, UserScriptsRunOnlyInTheTopFrameOfOurOrigin) {
  // The DocumentStart script is only wrapped in the origin guard; the DocumentEnd one is also
  // deferred to DOMContentLoaded.
  const std::string start = installed_user_script({"start();", ScriptTime::DocumentStart}, ORIGIN);
  EXPECT_EQ(
      start,
      "if (window.top === window && window.location.origin === \"velmora://localhost\") {\nstart();\n}\n");
  const std::string end = installed_user_script({"end();", ScriptTime::DocumentEnd}, ORIGIN);
  EXPECT_EQ(
      end,
      "if (window.top === window && window.location.origin === \"velmora://localhost\") {\n"
      "document.addEventListener(\"DOMContentLoaded\", function () {\nend();\n}, { once: true });\n}\n");
}

TEST(WebView2Settings, DataFolderColourAndOrigin) {
  // The cases cover a backslash path, a trailing separator, forward slashes, no suffix, a suffix
  // that is not a whole component, and a bare suffix.
  EXPECT_EQ(user_data_folder("C:\\Users\\p\\AppData\\Local\\com.velmora.launcher\\EBWebView"),
            "C:\\Users\\p\\AppData\\Local\\com.velmora.launcher");
  EXPECT_EQ(user_data_folder("C:\\Local\\com.velmora.launcher\\EBWebView\\"),
            "C:\\Local\\com.velmora.launcher");
  EXPECT_EQ(user_data_folder("/home/p/.local/share/com.velmora.launcher/EBWebView"),
            "/home/p/.local/share/com.velmora.launcher");
  EXPECT_EQ(user_data_folder("C:\\Local\\com.velmora.launcher"), "C:\\Local\\com.velmora.launcher");
  EXPECT_EQ(user_data_folder("C:\\Local\\NotEBWebView"), "C:\\Local\\NotEBWebView");
  EXPECT_EQ(user_data_folder("EBWebView"), "EBWebView");

  EXPECT_EQ(parse_colour("#03060a"), (Colour{3, 6, 10}));
  EXPECT_EQ(parse_colour("#FFfF00"), (Colour{255, 255, 0}));
  // Empty, too short, missing "#", too long, a non-hex digit and another notation all give
  // nothing.
  for (const char* bad : {"", "#", "03060a", "#03060", "#03060a0", "#0306g0", "rgb(0,0,0)"}) {
    EXPECT_EQ(parse_colour(bad), std::nullopt) << bad;
  }
}

#ifdef VELMORA_NODE
// The window's page scripts, installed as WebView2 installs them (the channel script first, then
// the page API), run in node with a stand-in for window.chrome.webview: a call of the page API
// posts one message that the route hands to the bridge, which passes it on to the dispatcher.
class WebView2InstalledScripts : public WebView2MessageRoute {
 protected:
  // What the scripts posted when `location_origin` is the page's origin, each message as it was
  // posted; nothing when the page API was not there.
  std::optional<std::vector<std::string>> run_page(std::string_view location_origin) {
    // The window's order: the channel script first, then the page API scripts, each installed as a
    // DocumentStart user script.
    std::vector<std::string> scripts{channel_script(channels, ORIGIN)};
    for (const auto& source :
         {window::page_api_script(key), window::opener_page_api_script(), window::page_api_seal_script()}) {
      scripts.push_back(installed_user_script({source, ScriptTime::DocumentStart}, ORIGIN));
    }
    // The scripts form a JSON array of strings, which node reads as a JavaScript array literal.
    std::string list = "[";
    for (const auto& script : scripts) {
      if (list.size() > 1) list += ",";
      json::append_escaped(list, script);
    }
    list += "]";
    const auto page = folder.path() / "page.js";
    // The page script builds a minimal window with a top frame and the given location origin, a
    // chrome.webview whose postMessage records each message, and an empty document and Element.
    // Indirect eval runs each script in global scope. Then one invoke is made, and each message is
    // printed hex-encoded on its own line, so newlines inside a message survive the line split
    // below.
    std::ofstream(page) << "globalThis.window = globalThis;\n"
                           "window.top = window;\n"
                           "window.location = { origin: "
                        << window::js_string_literal(location_origin)
                        << " };\n"
                           "const posted = [];\n"
                           "window.chrome = { webview: { postMessage: function (m) { posted.push(m); } } };\n"
                           "globalThis.document = { addEventListener: function () {} };\n"
                           "globalThis.Element = class { hasAttribute() { return false; } };\n"
                           "for (const script of "
                        << list
                        << ") (0, eval)(script);\n"
                           "if (!window.__VELMORA__) { console.log('no page api'); }\n"
                           "else {\n"
                           "  window.__VELMORA__.invoke('check_game_files', { gamePath: 'C:\\\\g' });\n"
                           "  for (const m of posted) console.log(Buffer.from(m).toString('hex'));\n"
                           "}\n";
    const std::string command = std::string(VELMORA_NODE) + " " + page.string();
    // If node cannot be started, the result is the same nothing as a page without the API.
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, output)) text.append(buffer, read);
    EXPECT_EQ(pclose(output), 0) << text;
    // The page script prints this exact text only when window.__VELMORA__ was never defined.
    if (text == "no page api\n") return std::nullopt;
    std::vector<std::string> messages;
    std::size_t line_start = 0;
    // Each output line is read back as pairs of hex digits up to the line's end, restoring the
    // message byte for byte.
    for (std::size_t end; (end = text.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
      std::string message;
      for (std::size_t i = line_start; i + 1 < end; i += 2) {
        message += static_cast<char>(hex_digit_value(text[i]) * 16 + hex_digit_value(text[i + 1]));
      }
      messages.push_back(std::move(message));
    }
    return messages;
  }

  velmora::testing::ScratchFolder folder;
};

// One invoke must post exactly one message, led by the page-call channel and this fixture's key,
// and delivering it must reach the dispatcher.
TEST_F(WebView2InstalledScripts, APageCallTravelsFromThePageApiToTheDispatcher) {
  const auto posted = run_page(ORIGIN);
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->size(), 1U);
  EXPECT_TRUE(
      posted->front().starts_with(std::string(window::PAGE_CALL_CHANNEL) + "\n{\"key\":\"" + key + "\""))
      << posted->front();
  deliver(posted->front());
  EXPECT_EQ(dispatched, std::vector<std::string>{"check_game_files"});
}

TEST_F(WebView2InstalledScripts, APageOfAnotherOriginGetsNeitherTheChannelNorThePageApi) {
  // Both location origins fail the guard, which compares window.location.origin with ORIGIN, so no
  // script sets anything up and the page API is absent.
  EXPECT_EQ(run_page("https://evil.example"), std::nullopt);
  EXPECT_EQ(run_page("velmora://localhost.evil"), std::nullopt);
}
#endif

}  // namespace
}  // namespace velmora::platform::webview2
