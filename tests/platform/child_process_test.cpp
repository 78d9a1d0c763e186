/*
 * Runs ChildProcess against real programs: a script that records its directory and arguments, and
 * a 60 s sleep that stays alive unless something ends it. Since a kill may take a moment to show,
 * most checks poll through eventually(), and process_exists() looks at /proc independently of the
 * handle. The last test needs a parent it can kill, so it forks a helper that launches the child
 * and reports its pid through a pipe.
 */
#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace tds {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits (30 s at most) until `done` holds.
template <class Predicate>
bool eventually(Predicate done) {
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look, for a condition that became true during the last sleep.
  return done();
}

// True while `pid` runs (a zombie that its new parent has not reaped yet counts as ended).
bool process_exists(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text(std::istreambuf_iterator<char>(stat), {});
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the state
  // letter is found from the last one: "42 (a) b) S 1" gives S. A missing file leaves the text
  // empty and counts as ended.
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test programs that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("child_process_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "work");
    // A program given by a relative path, started in a directory that is not its own.
    script_ = dir_ / "show_args.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before a
    // test launches it.
    std::ofstream(script_)
        << "#!/bin/sh\npwd > args.txt\nfor a in \"$@\"; do echo \"$a\" >> args.txt; done\n";
    fs::permissions(script_, fs::perms::owner_all);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the directory before it is deleted, so the next test starts from a valid current
    // path.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_, script_, previous_;
};

TEST_F(ChildProcessTest, RunsTheProgramWithItsArgumentsInTheWorkingDirectory) {
  // The program name is relative to the caller's directory while the child runs in "work", where
  // no such script exists. Resolving the name after changing directory would therefore fail.
  auto child = ChildProcess::launch("show_args.sh", {"-p", "-m", "--disable-updater"}, "work/");
  ASSERT_TRUE(eventually([&] { return !child.running(); }));
  EXPECT_EQ(read(dir_ / "work" / "args.txt"),
            (dir_ / "work").string() + "\n-p\n-m\n--disable-updater\n");
}

TEST_F(ChildProcessTest, MissingProgramOrDirectoryFailsAtOnce) {
  // The error must come out of launch() itself, not as a later exit of the child.
  EXPECT_THROW(ChildProcess::launch("no_such_program", {}, "work/"), std::system_error);
  EXPECT_THROW(ChildProcess::launch("show_args.sh", {}, "no_such_dir/"), std::system_error);
  EXPECT_FALSE(fs::exists(dir_ / "work" / "args.txt"));
}

TEST_F(ChildProcessTest, KillEndsTheChildAndMayBeRepeated) {
  auto child = ChildProcess::launch("/bin/sleep", {"60"}, ".");
  const int pid = child.pid();
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_TRUE(eventually([&] { return !child.running(); }));
  EXPECT_FALSE(process_exists(pid));
  EXPECT_NO_THROW(child.kill());
}

TEST_F(ChildProcessTest, DestroyingTheHandleReapsTheChild) {
  int pid = 0;
  {
    auto child = ChildProcess::launch("/bin/sleep", {"60"}, ".");
    pid = child.pid();
  }
  // No polling here: the child must have ended by the time the destructor returns.
  EXPECT_FALSE(process_exists(pid));
}

TEST_F(ChildProcessTest, ExitHooksKillEveryLaunchedChild) {
  auto first = ChildProcess::launch("/bin/sleep", {"60"}, ".");
  auto second = ChildProcess::launch("/bin/sleep", {"60"}, ".");
  kill_registered_children();
  EXPECT_TRUE(eventually([&] { return !first.running() && !second.running(); }));
}

// Runs `body` in a forked helper process that has launched a child; returns the child's pid once
// the helper has ended.
template <class Body>
int grandchild_of_helper(Body body) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t helper = ::fork();
  if (helper == 0) {
    auto child = ChildProcess::launch("/bin/sleep", {"60"}, ".");
    // The pid is sent before `body` runs, because `body` may never return. The parent closes its
    // own write end, so its read sees end of file rather than blocking if the helper dies without
    // writing.
    const int pid = child.pid();
    (void)!::write(pipe_fds[1], &pid, sizeof pid);
    body();
    child.kill();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int pid = 0;
  EXPECT_EQ(::read(pipe_fds[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(pipe_fds[0]);
  ::waitpid(helper, nullptr, 0);
  return pid;
}

TEST_F(ChildProcessTest, ChildDiesWhenTheServiceIsKilledOutright) {
  // SIGKILL cannot be caught, so neither the handle's destructor nor any exit hook runs in the
  // helper, and its own child.kill() is not reached.
  const int pid = grandchild_of_helper([] { ::kill(::getpid(), SIGKILL); });
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
}

}  // namespace
}  // namespace tds
