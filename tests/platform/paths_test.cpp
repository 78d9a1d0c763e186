#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace tds {
namespace {

namespace fs = std::filesystem;

// Folder names as users have them: accents, CJK, a character beyond U+FFFF, spaces.
const std::string kNames[] = {"plain", "Café ☕", "星の海", "Movie 🎬 Player", "a b  c"};

TEST(PathsTest, TextRoundTripsThroughPaths) {
  for (const auto& name : kNames) {
    // Two levels, so that both a last component and a parent path are converted back.
    const auto path = path_from_text(name) / path_from_text(name);
    EXPECT_EQ(path_text(path.filename()), name);
    EXPECT_EQ(path_text(path.parent_path()), name);
  }
}

TEST(PathsTest, FoldersMadeFromTextAreListedUnderTheSameText) {
  // Test runs side by side on one machine each list their own folder.
  const auto root =
      fs::temp_directory_path() / ("paths_test_" + std::to_string(std::random_device{}()));
  fs::remove_all(root);
  for (const auto& name : kNames) fs::create_directories(root / path_from_text(name));
  std::set<std::string> listed;
  for (const auto& entry : fs::directory_iterator(root))
    listed.insert(path_text(entry.path().filename()));
  fs::remove_all(root);
  EXPECT_EQ(listed, std::set<std::string>(std::begin(kNames), std::end(kNames)));
}

}  // namespace
}  // namespace tds
