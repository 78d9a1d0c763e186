#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace tds::testing {

/// A temporary working directory with a portable "OBS" below it: obs/bin/64bit/obs64.exe is the
/// OBS stand-in, its WebSocket server on a free loopback port with a password, its scenario and
/// request log in the directory. Entering it makes it the current directory until destroyed.
class ObsSimWorkdir {
 public:
  static constexpr const char* PASSWORD = "s3cret-obs";

  /// `with_program` false leaves obs64.exe out.
  explicit ObsSimWorkdir(const boost::json::object& scenario, bool with_program = true);
  ObsSimWorkdir(const ObsSimWorkdir&) = delete;
  ObsSimWorkdir& operator=(const ObsSimWorkdir&) = delete;
  ~ObsSimWorkdir();

  const std::filesystem::path& path() const { return path_; }
  int port() const { return port_; }
  /// The requests the stand-in has logged so far, each {"requestType", "requestData", "code", ...}.
  std::vector<boost::json::object> requests() const;
  /// Waits (60 s at most) until the stand-in has logged `count` requests, and returns them.
  std::vector<boost::json::object> requests_when(std::size_t count) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  int port_ = 0;
};

/// True once nothing accepts connections on the loopback `port` (waits 60 s at most).
bool port_closes(int port);

}  // namespace tds::testing
