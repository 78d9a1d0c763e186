/*
 * Points file descriptor 1 at a file and keeps a duplicate of the old one, which is put back once,
 * on request or at destruction. Reading goes through the file, after a flush of the stdio buffer.
 */
#include "obs/stdout_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tds::testing {

StdoutCapture::StdoutCapture(std::filesystem::path file) : file_(std::move(file)) {
  // Text buffered before the switch belongs to the old output; unflushed, it would end up in the
  // file.
  std::fflush(stdout);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + file_.string());
  saved_ = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

StdoutCapture::~StdoutCapture() {
  restore();
}

void StdoutCapture::restore() {
  // Makes a second call do nothing, as when the destructor follows an explicit restore.
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
}

std::string StdoutCapture::text() const {
  std::fflush(stdout);
  std::ifstream in(file_);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> StdoutCapture::lines(const std::vector<std::string>& kept) const {
  std::vector<std::string> result;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);)
    if (std::find(kept.begin(), kept.end(), line) != kept.end()) result.push_back(line);
  return result;
}

}  // namespace tds::testing
