// The launcher's entry: no command line, no options; start-up begins with the web view's stale lock.
#include "window/application.h"

int main() {
  velmora::window::remove_stale_webview_lock();
}
