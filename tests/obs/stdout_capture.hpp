#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tds::testing {

/// Sends this process's standard output (and that of children started meanwhile) to `file`
/// until destroyed or restored.
class StdoutCapture {
 public:
  explicit StdoutCapture(std::filesystem::path file);
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  ~StdoutCapture();

  void restore();
  /// Everything written so far.
  std::string text() const;
  /// The lines written so far that are one of `kept`, in order.
  std::vector<std::string> lines(const std::vector<std::string>& kept) const;

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace tds::testing
