// What a window does when its web view's page process dies, the same on every backend. Before the
// page has loaded once, the launcher cannot start and ends. After that, the page is loaded again in
// a new process, so that the window does not stay on a page that answers nothing; a process that
// dies that way again and again, with no load finished in between, ends the launcher as well.
#pragma once

namespace velmora::platform {

class PageProcessDeaths {
 public:
  enum class Next {
    End,        // the page never loaded: the launcher ends with the reason
    LoadAgain,  // the page is loaded again in a new process
    GiveUp,     // it was loaded again too many times in a row: the launcher ends
  };
  static constexpr int MOST_LOADS_AGAIN_IN_A_ROW = 3;

  // A load of the page finished well: the page has loaded, and a later death starts a new row.
  void page_loaded() {
    loaded_once_ = true;
    loads_again_ = 0;
  }

  // The page's process died: what the window does about it.
  Next process_died() {
    if (!loaded_once_) return Next::End;
    if (++loads_again_ > MOST_LOADS_AGAIN_IN_A_ROW) return Next::GiveUp;
    return Next::LoadAgain;
  }

  [[nodiscard]] bool loaded_once() const { return loaded_once_; }

 private:
  bool loaded_once_ = false;
  int loads_again_ = 0;  // loads again since the last load that finished well
};

}  // namespace velmora::platform
