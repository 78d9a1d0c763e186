#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obs/capture.hpp"
#include "obs/obs_endpoint.hpp"
#include "text_detector/detector_options.hpp"

namespace tds {

/// The service's settings, from the command line, the environment and the portable OBS's own
/// configuration.
struct Settings {
  ObsEndpoint obs;                  ///< the password never printed or logged
  bool obs_password_given = false;  ///< by --obs-password or OBS_PASSWORD
  CaptureOptions capture;           ///< how grabs choose their capture input
  unsigned short port = 1787;       ///< the client's WebSocket port
  /// Addresses to listen on; none given: 127.0.0.1 and, where the machine has it, ::1.
  std::vector<std::string> listen;
  std::vector<std::string> allowed_origins;  ///< origins allowed besides the default policy's
  DetectorOptions detector{
      .max_pass_rate = DEFAULT_MAX_PASS_RATE};  ///< pacing and settling of the detector's runs
  bool verbose = false;  ///< debug lines too (why each reported dialogue box counts as settled)
};

/// What the command line asks for: settings to run with, or the help text to print.
struct CommandLine {
  std::optional<Settings> settings;  ///< absent when --help was given
};

/// Parses `args` (without the program name). OBS's password comes from --obs-password, else the
/// environment variable OBS_PASSWORD, else the portable OBS's configuration below `working_dir`
/// (`configured_obs_password`: config.json, then global.ini), else empty.
/// Throws std::invalid_argument with a one-line reason on a bad or unknown argument.
CommandLine parse_command_line(const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir);

/// The text --help prints: every setting with its default.
std::string_view help_text();

}  // namespace tds
