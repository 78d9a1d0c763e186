#include "platform/signals.hpp"

#include <csignal>

#ifdef _WIN32
#include <windows.h>

#include <boost/asio/post.hpp>
#include <future>
#include <mutex>
#include <utility>
#endif

namespace tds {

#ifdef _WIN32

struct TerminationSignals::State {
  boost::asio::any_io_executor executor;
  std::function<void(int)> on_signal;
  std::once_flag fired;
  std::promise<void> handled;
  std::shared_future<void> done = handled.get_future().share();
};

namespace {

std::mutex current_mutex;
std::shared_ptr<TerminationSignals::State> current;

// Runs on a thread of its own that Windows starts for each console event.
BOOL WINAPI on_console_event(DWORD event) {
  std::shared_ptr<TerminationSignals::State> state;
  {
    std::lock_guard lock(current_mutex);
    state = current;
  }
  if (!state) return FALSE;
  const int number = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  std::call_once(state->fired, [&] {
    boost::asio::post(state->executor, [state, number] {
      state->on_signal(number);
      state->handled.set_value();
    });
  });
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the console, logoff or shutdown: returning lets Windows end the process at once.
  state->done.wait();
  return TRUE;
}

}  // namespace

TerminationSignals::TerminationSignals(const boost::asio::any_io_executor& executor,
                                       std::function<void(int)> on_signal)
    : state_(std::make_shared<State>()) {
  state_->executor = executor;
  state_->on_signal = std::move(on_signal);
  {
    std::lock_guard lock(current_mutex);
    current = state_;
  }
  ::SetConsoleCtrlHandler(&on_console_event, TRUE);
}

TerminationSignals::~TerminationSignals() {
  ::SetConsoleCtrlHandler(&on_console_event, FALSE);
  std::lock_guard lock(current_mutex);
  if (current == state_) current.reset();
}

#else

TerminationSignals::TerminationSignals(const boost::asio::any_io_executor& executor,
                                       std::function<void(int)> on_signal)
    : signals_(executor, SIGINT, SIGTERM) {
  signals_.async_wait(
      [on_signal = std::move(on_signal)](const boost::system::error_code& ec, int signal_number) {
        if (!ec) on_signal(signal_number);
      });
}

TerminationSignals::~TerminationSignals() = default;

#endif

}  // namespace tds
