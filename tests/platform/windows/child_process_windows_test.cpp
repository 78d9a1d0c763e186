/*
 * Exercises ChildProcess on Windows with a helper program whose first argument selects what it
 * does: record its arguments, sleep, or start further processes. Each test launches it, then
 * follows the process by pid through a ProcessWatch, so the outcome is not judged by the
 * ChildProcess handle alone. The last test builds a chain of three processes and kills the first.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/paths.hpp"
#include "platform/windows/test_helpers.hpp"

namespace tds {
namespace {

namespace fs = std::filesystem;
using namespace windows_test;

std::string read(const fs::path& file) {
  // Binary mode keeps the bytes as the helper wrote them, also in binary mode, with no line-end
  // conversion on either side.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ChildProcessWindowsTest, RunsTheProgramWithItsArgumentsInTheWorkingDirectory) {
  struct Case {
    std::string folder;  // holds the program, and the working directory below it
    std::string work;
    std::vector<std::string> args;
  };
  // The arguments cover what is hard to carry through a single Windows command line: spaces, an
  // empty argument, an inner quote, and backslashes at the end, which would escape a closing quote
  // unless doubled.
  const Case cases[] = {
      {"child_plain", "work", {"-p", "-m", "--disable-updater"}},
      {"child_Café ☕", "星の海 work", {"-p", "--name=Movie 🎬", "two words", ""}},
      {"child_ünï", "a b", {"quote\"inside", "back\\slash\\", "trailing\\\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir dir(path_from_text(c.folder));
    const auto work = dir.path() / path_from_text(c.work);
    fs::create_directories(work);
    // The program is copied so that its own path contains the case's folder name, accents and
    // symbols included.
    fs::copy_file(helper_program(), dir.path() / "helper.exe");
    // The helper takes this as its mode and does not record it: the first case yields the working
    // directory, then -p, -m and --disable-updater, one a line. An empty argument shows as an
    // empty line.
    std::vector<std::string> args = {"show-args"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto child = ChildProcess::launch(dir.path() / "helper.exe", args, work);
    ProcessWatch watch(static_cast<DWORD>(child.pid()));
    ASSERT_TRUE(watch.ends());
    EXPECT_FALSE(child.running());
    std::string expected = path_text(fs::canonical(work)) + "\n";
    for (const auto& arg : c.args) expected += arg + "\n";
    EXPECT_EQ(read(work / "args.txt"), expected);
  }
}

TEST(ChildProcessWindowsTest, MissingProgramOrDirectoryFailsAtOnce) {
  TempDir dir("child_missing");
  EXPECT_THROW(ChildProcess::launch(dir.path() / "no_such.exe", {}, dir.path()), std::system_error);
  // The program exists here, so only the directory can cause the failure.
  EXPECT_THROW(ChildProcess::launch(helper_program(), {"sleep"}, dir.path() / "no_such_dir"),
               std::system_error);
}

TEST(ChildProcessWindowsTest, KillEndsTheChildAndMayBeRepeated) {
  auto child = ChildProcess::launch(helper_program(), {"sleep"}, ".");
  ProcessWatch watch(static_cast<DWORD>(child.pid()));
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_TRUE(watch.ends());
  EXPECT_FALSE(child.running());
  // The child has already ended at this point, and a further kill must be harmless.
  EXPECT_NO_THROW(child.kill());
}

TEST(ChildProcessWindowsTest, DestroyingTheHandleEndsTheChild) {
  DWORD pid = 0;
  {
    auto child = ChildProcess::launch(helper_program(), {"sleep"}, ".");
    pid = static_cast<DWORD>(child.pid());
  }
  ProcessWatch watch(pid);
  // Once the handle is gone, the pid may no longer name a process that can be opened, so an
  // invalid watch counts as ended too.
  EXPECT_TRUE(!watch.valid() || !watch.running());
}

TEST(ChildProcessWindowsTest, ExitHooksKillEveryLaunchedChild) {
  auto first = ChildProcess::launch(helper_program(), {"sleep"}, ".");
  auto second = ChildProcess::launch(helper_program(), {"sleep"}, ".");
  // The watches are set up before the kill, while both pids still belong to the children.
  ProcessWatch first_watch(static_cast<DWORD>(first.pid()));
  ProcessWatch second_watch(static_cast<DWORD>(second.pid()));
  kill_registered_children();
  EXPECT_TRUE(first_watch.ends());
  EXPECT_TRUE(second_watch.ends());
}

// The service is killed outright (TerminateProcess: no exit hooks run). Its child, and the
// process that child started in turn, go with it because they are in the service's job.
TEST(ChildProcessWindowsTest, ChildAndItsChildrenDieWhenTheServiceIsKilledOutright) {
  TempDir dir("child_killed");
  const auto child_file = dir.path() / "child.pid";
  const auto grandchild_file = dir.path() / "grandchild.pid";
  // The service runs the helper as "launch", which starts the child as "spawn", which in turn
  // starts a sleeping grandchild. Each of the first two writes the pid of the process it started.
  RawProcess service(quoted(helper_program()) + L" launch " + quoted(child_file) + L" spawn " +
                     quoted(grandchild_file));
  ASSERT_TRUE(service.started());
  // A pid is written only after its process was created, so having both lines means that the whole
  // chain is up.
  const auto child_pid = wait_for_line(child_file);
  const auto grandchild_pid = wait_for_line(grandchild_file);
  ASSERT_TRUE(child_pid && grandchild_pid);
  ProcessWatch child(static_cast<DWORD>(std::stoul(*child_pid)));
  ProcessWatch grandchild(static_cast<DWORD>(std::stoul(*grandchild_pid)));
  // Makes sure the final checks see processes end, not ones that never ran.
  ASSERT_TRUE(child.running() && grandchild.running());
  BOOL in_job = FALSE;
  // A null job handle asks whether the process is in any job at all.
  ASSERT_TRUE(::IsProcessInJob(grandchild.handle(), nullptr, &in_job));
  EXPECT_TRUE(in_job);

  ASSERT_TRUE(::TerminateProcess(service.handle(), 9));
  EXPECT_TRUE(child.ends());
  EXPECT_TRUE(grandchild.ends());
}

}  // namespace
}  // namespace tds
