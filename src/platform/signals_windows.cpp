#ifdef _WIN32

#include <windows.h>

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/signals.hpp"

namespace tds {

struct TerminationSignals::State {
  boost::asio::any_io_executor executor;
  // Outstanding work for the executor until the teardown has run, as a pending signal wait is.
  boost::asio::any_io_executor work;
  std::function<void(int)> on_signal;
  std::once_flag fired;
  std::promise<void> handled;
  std::shared_future<void> done = handled.get_future().share();
  std::thread window_thread;
  HWND window = nullptr;
};

namespace {

std::mutex current_mutex;
std::shared_ptr<TerminationSignals::State> current;

// Has `on_signal` run once on the executor. With `wait`, returns only after it has run: Windows
// ends the process as soon as the handler of a console close, logoff or shutdown returns.
bool request_teardown(int number, bool wait) {
  std::shared_ptr<TerminationSignals::State> state;
  {
    std::lock_guard lock(current_mutex);
    state = current;
  }
  if (!state) return false;
  std::call_once(state->fired, [&] {
    boost::asio::post(state->executor, [state, number] {
      state->on_signal(number);
      state->handled.set_value();
      state->work = {};
    });
  });
  if (wait) state->done.wait();
  return true;
}

// Runs on a thread that Windows starts for each console event.
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT) return request_teardown(SIGINT, false);
  if (event == CTRL_BREAK_EVENT) return request_teardown(SIGTERM, false);
  return request_teardown(SIGTERM, true);  // console closed, logoff, shutdown
}

// A program that loads user32.dll (as this one does) gets logoff and shutdown as messages to its
// top-level windows instead of console events: a hidden window takes them.
constexpr wchar_t kWindowClass[] = L"text_detection_server_session_end";

LRESULT CALLBACK session_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) request_teardown(SIGTERM, true);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// Creates the hidden window and serves its messages until it is closed; `created` gets the
// window, or null when there is no desktop to put it on.
void run_session_window(std::promise<HWND>& created) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &session_window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassW(&window_class);
  const HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                        window_class.hInstance, nullptr);
  created.set_value(window);
  if (window == nullptr) return;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
}

}  // namespace

TerminationSignals::TerminationSignals(const boost::asio::any_io_executor& executor,
                                       std::function<void(int)> on_signal)
    : state_(std::make_shared<State>()) {
  state_->executor = executor;
  state_->work = boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked);
  state_->on_signal = std::move(on_signal);
  {
    std::lock_guard lock(current_mutex);
    current = state_;
  }
  ::SetConsoleCtrlHandler(&on_console_event, TRUE);
  std::promise<HWND> created;
  state_->window_thread = std::thread([&created] { run_session_window(created); });
  state_->window = created.get_future().get();
}

TerminationSignals::~TerminationSignals() {
  ::SetConsoleCtrlHandler(&on_console_event, FALSE);
  state_->work = {};
  if (state_->window != nullptr) ::PostMessageW(state_->window, WM_CLOSE, 0, 0);
  state_->window_thread.join();
  std::lock_guard lock(current_mutex);
  if (current == state_) current.reset();
}

}  // namespace tds

#endif
