#include <gtest/gtest.h>
#include <windows.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>

#include "platform/signals.hpp"
#include "windows/test_helpers.hpp"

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
    if (!::GenerateConsoleCtrlEvent(c.event, 0))
      GTEST_SKIP() << "this console cannot send Ctrl-C or Ctrl-Break (Wine without a console "
                      "window), error "
                   << ::GetLastError();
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
  RawProcess helper(quoted(helper_program()) + L" signals " + quoted(file),
                    CREATE_NEW_PROCESS_GROUP);
  ASSERT_TRUE(helper.started());
  ASSERT_TRUE(wait_for_line(std::filesystem::path(file).concat(".ready")));
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, helper.pid()))
    GTEST_SKIP() << "this console cannot send Ctrl-Break to a process group (Wine without a "
                    "console window), error "
                 << ::GetLastError();
  EXPECT_EQ(wait_for_line(file), "signal " + std::to_string(SIGTERM));
  ASSERT_EQ(::WaitForSingleObject(helper.handle(), 30000), WAIT_OBJECT_0);
  DWORD status = 1;
  ::GetExitCodeProcess(helper.handle(), &status);
  EXPECT_EQ(status, 0u);
}

TEST(SignalsWindowsTest, ClosingTheConsoleLogoffAndShutdownRunTheTeardown) {
  GTEST_SKIP() << "CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT come only from "
                  "closing a console window or ending the session, which Wine cannot do to a "
                  "program it runs without a desktop; the same handler serves Ctrl-Break above";
}

}  // namespace
}  // namespace tds
