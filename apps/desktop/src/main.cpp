#include <cstdio>

int main() {
  // The window and its web view are not built yet; the commands live in the libraries beside this
  // file and are exercised by the test suites.
  std::puts(
      "Velmora launcher: the window is not part of this build yet; run scripts/test.sh for the test suites.");
  return 0;
}
