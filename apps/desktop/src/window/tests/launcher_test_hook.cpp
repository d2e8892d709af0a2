// The launcher for the window tests: the same start-up, plus the page script named by
// VELMORA_TEST_PAGE_SCRIPT (placed after the page API, at document end, in our origin only) and a
// channel "velmoraTest" whose texts are written to standard output as "velmora-test: <text>". The page's
// console goes to standard output too. Built only with VELMORA_WINDOW_TEST_HOOK.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "window/application.h"

int main() {
  using namespace velmora;
  window::PageExtras extras;
  extras.console_to_stdout = true;
  if (const char* path = std::getenv("VELMORA_TEST_PAGE_SCRIPT"); path != nullptr && *path != '\0') {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "velmora test hook: cannot read %s\n", path);
      return 2;
    }
    std::ostringstream text;
    text << file.rdbuf();
    extras.scripts.push_back({text.str(), platform::ScriptTime::DocumentEnd});
  }
  extras.channels.push_back({"velmoraTest", [](std::string text, std::string) {
                               std::printf("velmora-test: %s\n", text.c_str());
                               std::fflush(stdout);
                             }});
  window::delete_stale_webview_lock();
  window::run(extras);
}
