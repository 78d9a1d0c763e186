/*
 * Checks the two steps that make a window list: listed_windows() takes the itemValue of each item
 * that is not blank, and merge_window_lists() joins two such lists. Entries are compared and
 * returned exactly as written, without trimming, sorting or folding of case.
 */
#include "obs/window_list.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace tds {
namespace {

using Windows = std::vector<std::string>;

TEST(WindowList, ListsNonBlankItemValuesAsTheyStand) {
  struct Case {
    const char* items;
    Windows windows;
  };
  const Case cases[] = {
      {R"([])", {}},
      {R"([{"itemName":"a","itemValue":"A:Cls:a.exe","itemEnabled":true}])", {"A:Cls:a.exe"}},
      {R"([{"itemValue":""},{"itemValue":"  \t\n"},{"itemValue":"B"}])", {"B"}},
      {R"([{"itemValue":" padded\t"}])", {" padded\t"}},
      {R"([{"itemValue":"X"},{"itemValue":"X"}])", {"X", "X"}},
      // No-break space, ideographic space, line separator and U+001F count as white space.
      {R"([{"itemValue":"\u00a0\u3000\u2028\u001f"},{"itemValue":"\u00a0\u30b2\u30fc\u30e0"}])",
       {"\xc2\xa0\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"}},
      // Zero-width space is not white space.
      {R"([{"itemValue":"\u200b"}])", {"\xe2\x80\x8b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listed_windows(boost::json::parse(c.items).as_array()), c.windows) << c.items;
}

TEST(WindowList, ItemWithoutTextValueIsAnError) {
  // A missing value and a number both throw; they are not skipped as a blank text is.
  EXPECT_ANY_THROW(listed_windows(boost::json::parse(R"([{"itemName":"a"}])").as_array()));
  EXPECT_ANY_THROW(listed_windows(boost::json::parse(R"([{"itemValue":3}])").as_array()));
}

TEST(WindowList, MergeKeepsTheFirstListAndAddsNewEntriesOfTheSecondOnce) {
  struct Case {
    Windows first;
    Windows second;
    Windows merged;
  };
  // Duplicates within the first list stay, those of the second do not: for B and then C, C, A, B,
  // the first C is added, the second is already there, A is added and B is known, giving B, C, A.
  const Case cases[] = {
      {{}, {}, {}},
      {{"A", "B"}, {}, {"A", "B"}},
      {{}, {"A", "B"}, {"A", "B"}},
      {{"A", "B"}, {"B", "C"}, {"A", "B", "C"}},
      {{"A", "A"}, {"A"}, {"A", "A"}},
      {{"B"}, {"C", "C", "A", "B"}, {"B", "C", "A"}},
      {{"a"}, {"A"}, {"a", "A"}},
      {{"A "}, {"A"}, {"A ", "A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_window_lists(c.first, c.second), c.merged);
}

}  // namespace
}  // namespace tds
