/*
 * Raises each kind of Windows termination request a test can produce and checks that the callback
 * given to TerminationSignals runs once with the expected signal number. Two tests work in this
 * process: they build an io_context and a TerminationSignals on it, raise the event, then run the
 * context until the callback has counted a call or 30 seconds pass. The order matters, because the
 * handler must exist before the event is raised. The test with a second process talks to it
 * through files and its exit code. Where the platform cannot deliver an event, the test skips.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/signals.hpp"
#include "platform/windows/test_helpers.hpp"

namespace tds {
namespace {

using namespace windows_test;

// Ctrl-C and Ctrl-Break reach the handler through the console, as a keypress would.
TEST(SignalsWindowsTest, ConsoleBreakRunsTheTeardownOnItsExecutor) {
  struct Case {
    DWORD event;
    int number;
  };
  for (const auto& c : {Case{CTRL_C_EVENT, SIGINT}, Case{CTRL_BREAK_EVENT, SIGTERM}}) {
    SCOPED_TRACE(c.event);
    boost::asio::io_context io;
    int received = 0;
    int calls = 0;
    TerminationSignals signals(io.get_executor(), [&](int number) {
      received = number;
      ++calls;
    });
    // Group 0 addresses every process that shares this console, the test program included, so
    // `signals` has to be in place first: the default action for either event ends the process.
    if (!::GenerateConsoleCtrlEvent(c.event, 0))
      GTEST_SKIP() << "no console to send Ctrl-C or Ctrl-Break through (Wine running the test "
                      "without one; tests/windows checks Ctrl-C end to end, as Wine turns SIGINT "
                      "into it), error "
                   << ::GetLastError();
    // The pending wait also counts as work for io, so run_one() blocks for the callback instead of
    // returning at once and stopping the context.
    boost::asio::steady_timer limit(io, std::chrono::seconds(30));
    limit.async_wait([&](auto) { io.stop(); });
    while (calls == 0 && !io.stopped()) io.run_one();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received, c.number);
  }
}

// A second process, in a process group of its own, asked to stop with Ctrl-Break: its handler
// runs and the process ends as the teardown says.
TEST(SignalsWindowsTest, ProcessEndsThroughItsTeardownOnCtrlBreak) {
  TempDir dir("signals_break");
  const auto file = dir.path() / "signal.txt";
  // A new group takes the helper's pid as its id, so the Ctrl-Break below can be aimed at the
  // helper and leaves this process alone.
  RawProcess helper(quoted(helper_program()) + L" signals " + quoted(file),
                    CREATE_NEW_PROCESS_GROUP);
  ASSERT_TRUE(helper.started());
  // Waits for signal.txt.ready, so that the event is not sent before the helper has reported
  // itself ready.
  ASSERT_TRUE(wait_for_line(std::filesystem::path(file).concat(".ready")));
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, helper.pid()))
    GTEST_SKIP() << "no console to send Ctrl-Break to a process group through (Wine running the "
                    "test without one), error "
                 << ::GetLastError();
  EXPECT_EQ(wait_for_line(file), "signal " + std::to_string(SIGTERM));
  ASSERT_EQ(::WaitForSingleObject(helper.handle(), 30000), WAIT_OBJECT_0);
  // Starts as a failure, so a GetExitCodeProcess call that fails cannot pass for exit code 0.
  DWORD status = 1;
  ::GetExitCodeProcess(helper.handle(), &status);
  EXPECT_EQ(status, 0u);
}

// Logoff and shutdown as window messages: the window's answer to WM_ENDSESSION, after which
// Windows would end the process, comes only once the teardown has run.
TEST(SignalsWindowsTest, LogoffAndShutdownMessagesRunTheTeardownBeforeTheAnswer) {
  for (const LPARAM reason : {LPARAM{ENDSESSION_LOGOFF}, LPARAM{0}}) {
    SCOPED_TRACE(reason);
    boost::asio::io_context io;
    // Atomic because the session thread sets it while the callback reads it on the thread that
    // runs io.
    std::atomic<bool> answered = false;
    int calls = 0;
    bool answered_before_teardown = false;
    TerminationSignals signals(io.get_executor(), [&](int number) {
      EXPECT_EQ(number, SIGTERM);
      answered_before_teardown = answered;
      ++calls;
    });
    const HWND window = ::FindWindowW(L"text_detection_server_session_end", nullptr);
    if (window == nullptr)
      GTEST_SKIP() << "no hidden window to send WM_ENDSESSION to (no desktop: under Wine the "
                      "prefix needs the null graphics driver, as scripts/test-windows.sh sets)";
    // SendMessageW returns only when the window has answered, so it needs a thread of its own:
    // this one must stay free to run the teardown that the answer waits for.
    std::thread session([&] {
      EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, reason), TRUE);
      ::SendMessageW(window, WM_ENDSESSION, TRUE, reason);
      answered = true;
    });
    boost::asio::steady_timer limit(io, std::chrono::seconds(30));
    limit.async_wait([&](auto) { io.stop(); });
    while (calls == 0 && !io.stopped()) io.run_one();
    session.join();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answered_before_teardown);
  }
}

TEST(SignalsWindowsTest, ClosingTheConsoleWindowRunsTheTeardown) {
  GTEST_SKIP() << "CTRL_CLOSE_EVENT comes only from closing a console window, which Wine cannot "
                  "do to a program it runs without one; the handler shares its path with "
                  "Ctrl-Break (above) and waits for the teardown as WM_ENDSESSION does";
}

}  // namespace
}  // namespace tds
