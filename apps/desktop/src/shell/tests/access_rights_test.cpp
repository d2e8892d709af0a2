/*
 * Checks the page's access rules against fixed cases. check_shell_access takes an operation, a
 * window label and an origin, and returns nullopt or a refusal naming only the operation.
 * main_window_capability lists the granted windows, origins and operations. is_shell_operation
 * tells operation names from command names. check_open_url limits which addresses and programs a
 * link may use. address_to_open escapes an address before it reaches the system. wildcard_match
 * compares whole texts.
 */
#include "shell/access_rights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app_context.h"

namespace velmora::shell {
namespace {

// A std::string copy of APP_ORIGIN, so cases can hold it and refusal texts can be built with "+".
const std::string ORIGIN(APP_ORIGIN);

// A grant needs all three parts to match exactly: a granted operation, the label "main" and this
// very origin. A miss in any one of them gives the same refusal, which names the operation and
// nothing else.
TEST(AccessRights, GrantedOperationsRunOnlyInTheMainWindowOfOurOwnPage) {
  struct Case {
    const char* operation;
    const char* label;
    std::string origin;
    bool allowed;
  };
  // Each granted row sits beside refused rows that change a single field: case, a trailing blank,
  // a lookalike host or scheme, the text "null", or an empty value.
  const std::vector<Case> cases = {
      {"event.listen", "main", ORIGIN, true},
      {"event.unlisten", "main", ORIGIN, true},
      {"event.emit", "main", ORIGIN, true},
      {"event.emit_to", "main", ORIGIN, true},
      {"app.name", "main", ORIGIN, true},
      {"app.version", "main", ORIGIN, true},
      {"app.identifier", "main", ORIGIN, true},
      {"app.shell_version", "main", ORIGIN, true},
      {"window.start_dragging", "main", ORIGIN, true},
      {"window.internal_toggle_maximize", "main", ORIGIN, true},
      {"window.is_maximized", "main", ORIGIN, true},
      {"opener.open_url", "main", ORIGIN, true},
      {"opener.reveal_item_in_dir", "main", ORIGIN, true},
      {"path.join", "main", ORIGIN, true},
      {"webview.internal_toggle_devtools", "main", ORIGIN, true},
      // Another window, or a label that only resembles "main".
      {"event.listen", "other", ORIGIN, false},
      {"event.listen", "Main", ORIGIN, false},
      {"event.listen", "main ", ORIGIN, false},
      {"event.listen", "", ORIGIN, false},
      // A page of any other origin has no rights.
      {"event.listen", "main", "https://localhost", false},
      {"event.listen", "main", "http://velmora.localhost", false},
      {"event.listen", "main", "velmora://localhost.evil.example", false},
      {"event.listen", "main", "velmora://LOCALHOST", false},
      {"event.listen", "main", "null", false},
      {"event.listen", "main", "", false},
      // Names are exact.
      {"Event.listen", "main", ORIGIN, false},
      {"event.listen ", "main", ORIGIN, false},
      {"event.", "main", ORIGIN, false},
      {"unknown.thing", "main", ORIGIN, false},
  };
  // SCOPED_TRACE puts the operation, label and origin of a failing row in its message.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " / " + c.label + " / " + c.origin);
    const auto refusal = check_shell_access(c.operation, c.label, c.origin);
    if (c.allowed) {
      EXPECT_EQ(refusal, std::nullopt);
    } else {
      EXPECT_EQ(refusal, "Command " + std::string(c.operation) + " not allowed by ACL");
    }
  }
}

// Even the main window of the app's own origin is refused these, so none of them can be in the
// granted table.
TEST(AccessRights, OperationsThatChangeTheWindowOrLeaveThePageAreRefused) {
  const std::vector<std::string> refused = {
      "window.minimize",
      "window.unminimize",
      "window.maximize",
      "window.unmaximize",
      "window.toggle_maximize",
      "window.close",
      "window.destroy",
      "window.hide",
      "window.show",
      "window.center",
      "window.set_focus",
      "window.request_user_attention",
      "window.start_resize_dragging",
      "window.create",
      "window.set_title",
      "window.set_size",
      "window.set_position",
      "window.set_decorations",
      "window.set_always_on_top",
      "window.set_fullscreen",
      "window.set_resizable",
      "window.set_skip_taskbar",
      "window.set_icon",
      "window.set_theme",
      "webview.create_webview",
      "webview.close",
      "webview.hide",
      "webview.show",
      "webview.print",
      "webview.reparent",
      "webview.set_webview_size",
      "webview.set_webview_zoom",
      "webview.clear_all_browsing_data",
      "app.show",
      "app.hide",
      "app.exit",
      "app.default_window_icon",
      "app.remove_data_store",
      "app.set_app_theme",
      "app.set_dock_visibility",
      "opener.open_path",
  };
  for (const auto& operation : refused) {
    EXPECT_EQ(check_shell_access(operation, "main", ORIGIN), "Command " + operation + " not allowed by ACL");
  }
}

// A group is added only when it differs from the one before, so the expected list checks three
// things: each group's operations are contiguous, the groups come in this order, and no group
// appears twice. A group split by another would show up twice. The ASSERT also proves that every
// granted name contains a dot.
TEST(AccessRights, EveryGroupOfTheTableIsGrantedAndNothingElse) {
  const auto& rights = main_window_capability();
  EXPECT_EQ(rights.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(rights.origins, std::vector<std::string>{ORIGIN});
  std::vector<std::string> groups;
  for (const auto& operation : rights.operations) {
    ASSERT_TRUE(is_shell_operation(operation)) << operation;
    const auto group = operation.substr(0, operation.find('.'));
    if (groups.empty() || groups.back() != group) groups.push_back(group);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"app", "event", "image", "menu", "opener", "path", "resources",
                                              "tray", "webview", "window"}));
}

// A name counts as a shell operation exactly when it holds a dot: "." does, while
// "check_game_files" and "" do not.
TEST(AccessRights, NamesWithADotAreShellOperations) {
  EXPECT_TRUE(is_shell_operation("event.listen"));
  EXPECT_TRUE(is_shell_operation("."));
  EXPECT_FALSE(is_shell_operation("check_game_files"));
  EXPECT_FALSE(is_shell_operation(""));
}

TEST(LinkOpener, OnlyWebMailAndPhoneAddressesOpen) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://discord.gg/velmora", true},
      {"http://example.com/a?b#c", true},
      {"https://", true},
      {"mailto:support@example.com", true},
      {"tel:+491234", true},
      // Anchored at the start: the scheme must be the very beginning.
      {"xhttps://a", false},
      {" https://a", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)//https://a", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.com", false},
      {"https:/a", false},
      {"http:", false},
      {"HTTPS://a", false},
      {"smb://host/share", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto refusal = check_open_url(c.url);
    if (c.allowed) {
      EXPECT_EQ(refusal, std::nullopt);
    } else {
      EXPECT_EQ(refusal, std::string("Not allowed to open url ") + c.url);
    }
  }
  // With a program named, the refusal adds " with" and the program's name.
  EXPECT_EQ(check_open_url("file:///etc/passwd", "firefox"),
            "Not allowed to open url file:///etc/passwd with firefox");
}

// The program must equal one of the five listed names exactly. A path to one of them, another
// case, a trailing blank or added arguments are all refused with the name as given.
TEST(LinkOpener, ANamedProgramMustBeOneOfTheBrowsers) {
  for (const char* browser : {"firefox", "chrome", "chromium", "msedge", "brave"}) {
    EXPECT_EQ(check_open_url("https://a", browser), std::nullopt) << browser;
  }
  // Paths, other programs and near misses are refused with the program's name as given.
  for (const char* program : {"/tmp/marker", "./firefox", "/usr/bin/firefox", "sh", "xdg-open", "Firefox",
                              "firefox ", "firefox --new-window", "", "C:\\Windows\\System32\\cmd.exe"}) {
    EXPECT_EQ(check_open_url("https://a", std::string_view(program)),
              std::string("Not allowed to open url https://a with ") + program)
        << program;
  }
}

// address_to_open percent-escapes quotes, blanks, control characters, DEL, "<", ">" and "`".
// Existing escapes such as "%41" are kept as they are, not escaped again.
TEST(LinkOpener, AddressesReachTheSystemWithNoQuoteBlankOrControlOfTheirOwn) {
  struct Case {
    std::string_view url;
    std::string_view handed;
  };
  const std::vector<Case> cases = {
      {"https://discord.gg/velmora?a=1&b=%41#x", "https://discord.gg/velmora?a=1&b=%41#x"},
      // A quote or blank would end the address where a handler's command line holds it ("%1").
      {"mailto:a@b.c\" /a \"C:\\x.exe", "mailto:a@b.c%22%20/a%20%22C:\\x.exe"},
      {"https://a/ --renderer-cmd-prefix=x", "https://a/%20--renderer-cmd-prefix=x"},
      {std::string_view("https://a/\t\r\n\0\x7f<>`", 18), "https://a/%09%0D%0A%00%7F%3C%3E%60"},
      // Other characters, those of other scripts included, stay as they are.
      {"https://b\u00fccher.example/\u00e9{}|^'", "https://b\u00fccher.example/\u00e9{}|^'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_open_url(c.url), std::nullopt);
    EXPECT_EQ(address_to_open(c.url), c.handed);
  }
}

// "*" matches any run, even an empty one, and the pattern must cover the whole text. So "*.png"
// refuses "a.png.exe", an empty pattern matches only "", and "a**" matches "a".
TEST(LinkOpener, WildcardsMatchTheWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"https://*", "https://", true},
      {"https://*", "https://a", true},
      {"https://*", "xhttps://a", false},
      {"*.png", "a.png", true},
      {"*.png", "a.png.exe", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "acb", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a**", "a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace velmora::shell
