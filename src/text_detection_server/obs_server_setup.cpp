/*
 * Leaves a configuration that already enables the server on the wanted port as it is, and
 * otherwise writes one with the given or a random password. A failure while preparing it is logged
 * and not passed on, so the caller gets a password either way.
 */
#include "text_detection_server/obs_server_setup.hpp"

#include <exception>

#include "common/log.hpp"
#include "obs/obs_config.hpp"

namespace tds {

ObsPassword prepare_obs_server(const Settings& settings, const std::filesystem::path& working_dir) {
  ObsPassword password = settings.obs.password;
  if (!obs_server_enabled_on(working_dir, settings.obs.port)) {
    const std::string files =
        WEBSOCKET_CONFIG_JSON.generic_string() + " and " + GLOBAL_INI.generic_string();
    try {
      const std::string text = settings.obs_password_given ? password.text : random_obs_password();
      write_obs_server_config(working_dir, settings.obs.port, text);
      log_line("Prepared OBS's WebSocket server in " + files + ": enabled on port " +
               std::to_string(settings.obs.port) + " with authentication and " +
               (settings.obs_password_given ? "the password " + password.source
                                            : std::string("a new random password")));
      // Reached only after the write has succeeded; when it throws, the password from the settings
      // is returned unchanged, not a random one that OBS never received.
      if (!settings.obs_password_given) password = {text, "written by this service into " + files};
    } catch (const std::exception& e) {
      log_line("Could not prepare OBS's WebSocket server in " + files + ": " + e.what() +
               "; enable it by hand (README-windows.txt)");
    }
  }
  log_line("OBS password: " + password.source);
  return password;
}

}  // namespace tds
