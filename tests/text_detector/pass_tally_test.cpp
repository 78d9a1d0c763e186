#include "text_detector/pass_tally.hpp"

#include <gtest/gtest.h>

namespace tds {
namespace {

TEST(PassTally, CountsSinceTheStartInALineEveryPeriod) {
  PassTally tally;
  std::vector<std::string> lines;
  // Ten passes a second for 12 s; the picture changes on every fourth pass only.
  for (int i = 0; i < 120; ++i)
    if (auto line = tally.count(i % 4 != 0, 100 + i * 0.1)) lines.push_back(*line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "passes: 51 (38 on an unchanged picture, model not run)");
  EXPECT_EQ(lines[1], "passes: 101 (75 on an unchanged picture, model not run)");
}

}  // namespace
}  // namespace tds
