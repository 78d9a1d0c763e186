#pragma once

#include <filesystem>
#include <string_view>

namespace tds::testing {

/// A fresh directory below the system's temporary directory, named `prefix` and six random
/// characters; removed with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tds-test-");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tds::testing
