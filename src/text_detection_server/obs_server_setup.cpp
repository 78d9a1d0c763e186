/*
 * Enables OBS's WebSocket server in its configuration files unless they already enable it on the
 * wanted port. In that case nothing is written, not even a password that was given. A failure here
 * is logged and does not stop the service.
 */
#include "text_detection_server/obs_server_setup.hpp"

#include <exception>

#include "common/log.hpp"
#include "obs/obs_config.hpp"

namespace tds {

void prepare_obs_server(Settings& settings, const std::filesystem::path& working_dir) {
  if (!obs_server_enabled_on(working_dir, settings.obs_port)) {
    const std::string files =
        WEBSOCKET_CONFIG_JSON.generic_string() + " and " + GLOBAL_INI.generic_string();
    try {
      const std::string password =
          settings.obs_password_given ? settings.obs_password : random_obs_password();
      write_obs_server_config(working_dir, settings.obs_port, password);
      log_line("Prepared OBS's WebSocket server in " + files + ": enabled on port " +
               std::to_string(settings.obs_port) + " with authentication and " +
               (settings.obs_password_given ? "the password " + settings.obs_password_source
                                            : std::string("a new random password")));
      // Reached only once the files are written: if writing throws, the settings keep their
      // earlier password and source, and the last log line names that source.
      if (!settings.obs_password_given) {
        settings.obs_password = password;
        settings.obs_password_source = "written by this service into " + files;
      }
    } catch (const std::exception& e) {
      log_line("Could not prepare OBS's WebSocket server in " + files + ": " + e.what() +
               "; enable it by hand (README-windows.txt)");
    }
  }
  log_line("OBS password: " + settings.obs_password_source);
}

}  // namespace tds
