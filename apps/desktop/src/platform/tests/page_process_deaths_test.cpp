// What a window does as its page's process dies and its page loads: each row a history of loads
// ('L') and deaths ('D'), and what the window does at each death.
#include "platform/page_process_deaths.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {
namespace {

using Next = PageProcessDeaths::Next;

TEST(PageProcessDeathsTest, EndsBeforeTheFirstLoadAndLoadsAgainAfterUntilARowIsTooLong) {
  struct Case {
    std::string_view history;
    std::vector<Next> at_deaths;
  };
  const Case cases[] = {
      {"D", {Next::End}},
      // A death before any load ends the launcher however often it is told.
      {"DD", {Next::End, Next::End}},
      {"LD", {Next::LoadAgain}},
      // Three loads again in a row, none of them finished: the fourth death gives up.
      {"LDDDD", {Next::LoadAgain, Next::LoadAgain, Next::LoadAgain, Next::GiveUp}},
      {"LDDDDD", {Next::LoadAgain, Next::LoadAgain, Next::LoadAgain, Next::GiveUp, Next::GiveUp}},
      // A load that finished starts a new row.
      {"LDDDLDDD",
       {Next::LoadAgain, Next::LoadAgain, Next::LoadAgain, Next::LoadAgain, Next::LoadAgain,
        Next::LoadAgain}},
      {"LDLDLDLDLD", {Next::LoadAgain, Next::LoadAgain, Next::LoadAgain, Next::LoadAgain, Next::LoadAgain}},
  };
  for (const auto& c : cases) {
    PageProcessDeaths deaths;
    std::vector<Next> answers;
    for (const char event : c.history) {
      if (event == 'L') {
        deaths.page_loaded();
      } else {
        answers.push_back(deaths.process_died());
      }
    }
    EXPECT_EQ(answers, c.at_deaths) << c.history;
    EXPECT_EQ(deaths.loaded_once(), c.history.find('L') != std::string_view::npos) << c.history;
  }
}

}  // namespace
}  // namespace velmora::platform
