/*
 * Turns the command line into settings and holds the help text. Arguments are read from left to
 * right, and an option with a value also consumes the argument after it. Repeating an option
 * replaces its earlier value, except that --listen and --allow-origin add to their lists. A bad
 * value throws an error that names its option, so no half-filled settings are returned. OBS's
 * password is settled after the loop, since the environment and OBS's own files matter only when
 * the command line gave none.
 */
#include "text_detection_server/settings.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "obs/obs_config.hpp"
#include "platform/environment.hpp"
#include "text_detector/tracking_object.hpp"

namespace tds {
namespace {

// The whole text must be a number: "80x" parses as 80 but leaves "x" unread and is refused, and
// "70000" parses but fails the range check. That check also makes the narrowing cast below
// lossless.
unsigned short parse_port(std::string_view option, std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
    throw std::invalid_argument(std::string(option) + " needs a port number from 1 to 65535");
  return static_cast<unsigned short>(value);
}

// A number from `min` to `max`; `what` says what it counts, for the error.
double parse_number(std::string_view option, std::string_view text, double min, double max,
                    std::string_view what) {
  double value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "inf" and "nan", so finiteness needs its own test: NaN compares false with
  // both bounds, and infinity would pass when max is infinite.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      value < min || value > max)
    throw std::invalid_argument(std::string(option) + " needs " + std::string(what));
  return value;
}

// The error text for --capture-check and the help text both spell out this 60, so they must change
// with it.
constexpr double MAX_CAPTURE_CHECK_SECONDS = 60;

}  // namespace

// Defaults and ranges are written out by hand here, not built from the constants, so a change to
// Settings or to a limit needs the same change in this text. The view refers to a string literal
// and stays valid for the whole run.
std::string_view help_text() {
  return R"(Usage: text_detection_server [options]

Serves the text detection client protocol over WebSocket, one client at a time. The client's
connection launches the portable OBS Studio at obs/bin/64bit/obs64.exe below the working
directory.

Options:
  --obs-password PASSWORD  password of OBS's WebSocket server; default: the environment variable
                           OBS_PASSWORD, else server_password in obs/config/obs-studio/
                           plugin_config/obs-websocket/config.json (when auth_required), else
                           ServerPassword of [OBSWebSocket] in obs/config/obs-studio/global.ini;
                           where neither file enables the server on --obs-port, the service
                           enables it there with a new random password
  --port PORT              port of the client WebSocket server (default 1787)
  --obs-port PORT          port of OBS's WebSocket server (default 1786)
  --listen ADDRESS         address to listen on (repeatable; default 127.0.0.1 and ::1, this
                           machine only, ::1 left out when IPv6 is off; 0.0.0.0 or :: serves
                           every network interface)
  --allow-origin ORIGIN    let clients with this Origin connect (repeatable): an origin
                           (https://example.com), a host name, or null
  --settle-updates N       collection updates (0.2 s apart) over which a box's lines must keep
                           their area, within 5 %, before it is reported, 1 to 10 (default 2);
                           a box without lines waits as long; 1: from one update to the next.
                           Fewer report sooner, and more often while the text still types
  --readable-reports on|off
                           on (default): a box is reported only once its picture has stood
                           still over those updates too, a box without lines only when it shows
                           text, not again while the picture it was reported with stays, and
                           its crop takes in all its lines with a margin; off: by the
                           lines' areas alone, a box without lines after N updates (with
                           --settle-updates 1: at once), the crop the box alone
  --max-pass-rate N        start detector passes at most N times a second (default 10; 0: as
                           fast as frames and the model allow); on a still picture, one pass
                           per update
  --capture-check SECONDS  keep the capture input that shows the window this long before
                           testing the inputs ahead of it again, 0 to 60 (default 3; a blank
                           frame or "select_window" tests them at once; 0: test the inputs
                           before every frame and screenshot)
  --verbose                also print debug lines ("debug: ..."): why each reported dialogue
                           box counts as settled; every 5 s, the detector's passes and those on
                           an unchanged picture (the model not run again)
  --help                   print this text and exit

Who can connect: a client that sends no Origin header is served. Web pages (Origin http://,
https://, ws:// or wss://) are served only from localhost, 127.0.0.1 and [::1]; the Origin null
(sandboxed frames of any page) is refused; other schemes (file://, app://, tauri://,
chrome-extension://, moz-extension://, ...) are programs on this machine and are served. A
refused handshake gets HTTP 403. One client at a time: while a client is connected, another one
is closed at once with close code 1013 (try again later).
)";
}

CommandLine parse_command_line(const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir) {
  Settings settings;
  // Kept apart from settings so that "not given" differs from any given value; only the former
  // lets the later sources be tried.
  std::optional<std::string> password;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Ends parsing at once, so arguments after it are not checked, while a bad one before it has
    // already thrown: "--help --port x" gives the help, "--port x --help" an error.
    if (option == "--help" || option == "-h") return {};
    if (option == "--verbose") {
      settings.verbose = true;
      continue;
    }
    // Names are checked before the value is fetched, so an unknown option in last place is
    // reported as unknown and not as lacking a value. A new option with a value needs an entry
    // here and a branch below.
    static constexpr std::string_view VALUED[] = {
        "--obs-password",     "--port",          "--obs-port",
        "--listen",           "--allow-origin",  "--settle-updates",
        "--readable-reports", "--max-pass-rate", "--capture-check"};
    if (std::find(std::begin(VALUED), std::end(VALUED), option) == std::end(VALUED))
      throw std::invalid_argument("unknown argument " + option);
    if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
    // The next argument is taken whatever it looks like: in "--port --verbose", the text
    // "--verbose" becomes the port value and is refused by parse_port().
    const std::string& value = args[++i];
    if (option == "--obs-password") {
      password = value;
    } else if (option == "--port") {
      settings.port = parse_port(option, value);
    } else if (option == "--obs-port") {
      settings.obs.port = parse_port(option, value);
    } else if (option == "--listen") {
      boost::system::error_code ec;
      // Parsed only to check it; the text itself is stored. make_address resolves no names, so
      // "localhost" is refused.
      boost::asio::ip::make_address(value, ec);
      if (ec) throw std::invalid_argument("--listen needs an IP address");
      settings.listen.push_back(value);
    } else if (option == "--allow-origin") {
      settings.allowed_origins.push_back(value);
    } else if (option == "--settle-updates") {
      int n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // Comparing end with the text's end refuses fractions: "2.5" parses as 2 and leaves ".5"
      // unread.
      if (ec != std::errc{} || end != value.data() + value.size() || n < 1 ||
          n > MAX_SETTLE_UPDATES)
        throw std::invalid_argument("--settle-updates needs a whole number from 1 to " +
                                    std::to_string(MAX_SETTLE_UPDATES));
      settings.detector.settle_updates = n;
    } else if (option == "--readable-reports") {
      if (value != "on" && value != "off")
        throw std::invalid_argument("--readable-reports needs on or off");
      // Only the two exact spellings get this far, so anything but "on" means "off".
      settings.detector.readable_reports = value == "on";
    } else if (option == "--max-pass-rate") {
      // The infinite maximum means no upper limit, yet the text "inf" is still refused by
      // parse_number().
      settings.detector.max_pass_rate =
          parse_number(option, value, 0, std::numeric_limits<double>::infinity(),
                       "a number of passes per second, 0 or more");
    } else if (option == "--capture-check") {
      const double seconds = parse_number(option, value, 0, MAX_CAPTURE_CHECK_SECONDS,
                                          "a number of seconds from 0 to 60");
      // Rounded to whole milliseconds: 0.25 becomes 250 ms, while 0.0004 becomes 0 and so acts
      // like a plain 0.
      settings.capture.check_interval = std::chrono::milliseconds(std::lround(seconds * 1000));
    } else {
      // Reached only if a name stands in VALUED but has no branch above.
      throw std::invalid_argument("unknown argument " + option);
    }
  }
  // The first source that has a password wins, and the later ones are not even read. The text
  // stored beside the password says where it came from.
  if (password) {
    settings.obs.password = {std::move(*password), "given with --obs-password"};
    settings.obs_password_given = true;
  } else if ((password = environment_variable("OBS_PASSWORD"))) {
    settings.obs.password = {std::move(*password),
                             "taken from the environment variable OBS_PASSWORD"};
    settings.obs_password_given = true;
  } else if (auto configured = configured_obs_password(working_dir)) {
    // obs_password_given stays false here, which tells a password found in OBS's own configuration
    // from one the user supplied.
    settings.obs.password = std::move(*configured);
  }
  // The braces fill the optional, so the caller can tell this result from the empty one that
  // --help returns.
  return {std::move(settings)};
}

}  // namespace tds
