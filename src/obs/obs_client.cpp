#include "obs/obs_client.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <stdexcept>

#include "common/log.hpp"
#include "common/obs_websocket.hpp"
#include "obs/obs_connection.hpp"
#include "obs/obs_messages.hpp"
#include "obs/window_list.hpp"
#include "obs/window_list_inputs.hpp"
#include "platform/child_process.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;

const std::filesystem::path OBS_PROGRAM = "obs/bin/64bit/obs64.exe";
const std::filesystem::path OBS_WORKING_DIRECTORY = "obs/bin/64bit/";
const std::vector<std::string> OBS_ARGUMENTS = {"-p", "-m", "--disable-updater"};
constexpr auto RETRY_INTERVAL = std::chrono::seconds(1);

// Opening can fail in other ways too; an exception of another type makes the cast give null and
// counts as no refusal.
bool is_authentication_failure(const std::exception& e) {
  const auto* closed = dynamic_cast<const ObsClosedError*>(&e);
  return closed != nullptr && closed->code() == obs_websocket::AUTHENTICATION_FAILED;
}

}  // namespace

std::unique_ptr<OBSClient> client(ObsEndpoint endpoint, CaptureOptions capture) {
  return std::make_unique<OBSClient>(std::move(endpoint), capture);
}

OBSClient::OBSClient(ObsEndpoint endpoint, CaptureOptions capture)
    : endpoint_(std::move(endpoint)), capture_(capture) {}

// A destructor cannot co_await, hence abort() here where `close` awaits the connection's own
// close().
OBSClient::~OBSClient() {
  log_line("closing...");
  if (connection_) connection_->abort();
  if (process_) {
    log_line("killing OBS...");
    process_->kill();
  }
}

asio::awaitable<void> OBSClient::connect() {
  process_ = std::make_unique<ChildProcess>(
      ChildProcess::launch(OBS_PROGRAM, OBS_ARGUMENTS, OBS_WORKING_DIRECTORY));
  log_line("OBS PROCESS START");
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::string last_reason;
  // Each retry line, and why it came when the reason is not the last one's.
  const auto retry = [&](std::string_view line, std::string_view failed, const std::exception& e) {
    log_line(line);
    if (e.what() == last_reason) return;
    last_reason = e.what();
    if (is_authentication_failure(e))
      log_line(
          "OBS refused the password (close code 4009, authentication failed): check the OBS "
          "password setting; it was " +
          endpoint_.password.source);
    else
      log_line(std::string(failed) + ": " + last_reason);
  };

  for (;;) {
    if (!connected()) {
      try {
        connection_ =
            co_await ObsConnection::open(endpoint_.host, endpoint_.port, endpoint_.password.text);
        log_line("OBS client created successfully");
      } catch (const std::exception& e) {
        retry("OBS retrying client creation", "OBS client creation failed", e);
      }
    }
    if (connected()) {
      try {
        boost::json::object no_data;  // named: GCC mishandles temporaries in co_await calls
        co_await connection_->request("GetVersion", std::move(no_data));
        log_line("OBS connected successfully");
        co_await prepare_window_list_inputs(*connection_);
        co_return;
      } catch (const std::exception& e) {
        retry("OBS retrying connection", "OBS connection failed", e);
      }
    }
    timer.expires_after(RETRY_INTERVAL);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<std::vector<std::string>> OBSClient::get_windows_internal(std::string source) {
  boost::json::object data;
  data["inputName"] = source;
  data["propertyName"] = "window";
  const auto answer =
      co_await connection().request("GetInputPropertiesListPropertyItems", std::move(data));
  co_return listed_windows(answer_member(answer, "GetInputPropertiesListPropertyItems",
                                         "propertyItems", boost::json::kind::array)
                               .get_array());
}

asio::awaitable<std::vector<std::string>> OBSClient::get_windows() {
  std::vector<std::string> first = co_await get_windows_internal(std::string(WINDOW_LIST_10));
  const std::vector<std::string> second =
      co_await get_windows_internal(std::string(WINDOW_LIST_GAME));
  co_return merge_window_lists(std::move(first), second);
}

// Neither member is reset, so a second call, or the destructor afterwards, goes through the same
// steps again.
asio::awaitable<void> OBSClient::close() {
  log_line("closing...");
  if (connection_) co_await connection_->close();
  if (process_) {
    log_line("killing OBS...");
    process_->kill();
  }
}

bool OBSClient::connected() const {
  return connection_ && connection_->is_open();
}

asio::awaitable<void> OBSClient::set_window(std::string window) {
  co_await capture_.set_window(connection(), std::move(window));
}

asio::awaitable<bool> OBSClient::is_frame_empty(Source source) {
  co_return co_await capture_.is_frame_empty(connection(), source);
}

asio::awaitable<std::optional<Source>> OBSClient::get_valid_source() {
  co_return co_await capture_.get_valid_source(connection());
}

asio::awaitable<cv::Mat> OBSClient::get_frame() {
  co_return co_await capture_.get_frame(connection());
}

asio::awaitable<std::string> OBSClient::get_screenshot() {
  co_return co_await capture_.get_screenshot(connection());
}

FrameStream OBSClient::frame_stream() {
  return [this] { return next_frame(); };
}

asio::awaitable<cv::Mat> OBSClient::next_frame() {
  std::string problem;
  try {
    co_return co_await get_frame();
  } catch (const std::exception& e) {
    if (!connected()) throw;
    problem = e.what();
  }
  throw FrameUnavailable(problem);
}

// Tests only that a connection object exists, not that it is still open; `connected` tests both.
ObsConnection& OBSClient::connection() {
  if (!connection_) throw std::logic_error("OBS is not connected");
  return *connection_;
}

}  // namespace tds
