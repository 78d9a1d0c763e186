#include "obs/obs_client.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <stdexcept>

#include "common/log.hpp"
#include "obs/obs_request_client.hpp"
#include "obs/window_list.hpp"
#include "platform/child_process.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;

const std::filesystem::path OBS_PROGRAM = "obs/bin/64bit/obs64.exe";
const std::filesystem::path OBS_WORKING_DIRECTORY = "obs/bin/64bit/";
const std::vector<std::string> OBS_ARGUMENTS = {"-p", "-m", "--disable-updater"};
constexpr auto RETRY_INTERVAL = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<OBSClient> client(std::string host, int port, std::string password) {
  return std::make_unique<OBSClient>(std::move(host), port, std::move(password));
}

OBSClient::OBSClient(std::string host, int port, std::string password)
    : host(std::move(host)), port(port), password(std::move(password)) {}

OBSClient::~OBSClient() {
  try {
    close();
  } catch (const std::exception&) {
    // Destruction goes on regardless.
  }
}

asio::awaitable<void> OBSClient::connect() {
  process_ = std::make_unique<ChildProcess>(
      ChildProcess::launch(OBS_PROGRAM, OBS_ARGUMENTS, OBS_WORKING_DIRECTORY));
  log_line("OBS PROCESS START");
  asio::steady_timer timer(co_await asio::this_coro::executor);

  while (!cl_) {
    try {
      cl_ = std::make_unique<ObsRequestClient>(host, port, password);
      log_line("OBS client created successfully");
      break;
    } catch (const std::exception&) {
      log_line("OBS retrying client creation");
    }
    timer.expires_after(RETRY_INTERVAL);
    co_await timer.async_wait(asio::use_awaitable);
  }

  for (;;) {
    try {
      cl_->request("GetVersion");
      log_line("OBS connected successfully");
      co_return;
    } catch (const std::exception&) {
      log_line("OBS retrying connection");
    }
    timer.expires_after(RETRY_INTERVAL);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

std::vector<std::string> OBSClient::get_windows_internal(const std::string& source) {
  boost::json::object data;
  data["inputName"] = source;
  data["propertyName"] = "window";
  const auto answer = connection().request("GetInputPropertiesListPropertyItems", std::move(data));
  return listed_windows(answer.at("propertyItems"));
}

std::vector<std::string> OBSClient::get_windows() {
  auto first = get_windows_internal("window_getter_10");
  return merge_window_lists(std::move(first), get_windows_internal("window_getter_game"));
}

void OBSClient::close() {
  log_line("closing...");
  if (cl_) cl_->disconnect();
  if (process_) {
    log_line("killing OBS...");
    process_->kill();
  }
}

ObsRequestClient& OBSClient::connection() {
  if (!cl_) throw std::logic_error("OBS is not connected");
  return *cl_;
}

}  // namespace tds
