// Child processes: arguments, joined output, working folder, start failures, reads, waits and stops.

#include "document/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "PreviewTestFolder.h"

using ::testing::HasSubstr;

namespace {

// Runs to the end, collecting the output as a caller polling every few milliseconds does.
int RunToEnd(TChildProcess& child, std::string& output) {
  while (child.Running()) {
    child.ReadAvailable(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  child.ReadAvailable(output);
  return child.ExitCode();
}

TEST(ChildProcess, ArgumentsReachTheProgramUntouched) {
  TChildProcess child;
  // Characters a shell would interpret stay plain text.
  child.Start("/bin/echo", {"a b", "$HOME", "*", "; rm -rf x"}, "");
  std::string output;
  EXPECT_EQ(RunToEnd(child, output), 0);
  EXPECT_EQ(output, "a b $HOME * ; rm -rf x\n");
}

TEST(ChildProcess, ErrorOutputAndExitStatusOnOnePipe) {
  TTestFolder folder;
  TChildProcess child;
  child.Start("/bin/ls", {"no-such-entry"}, folder.Path);
  std::string output;
  EXPECT_EQ(RunToEnd(child, output), 2);
  EXPECT_THAT(output, HasSubstr("no-such-entry"));
  EXPECT_TRUE(child.OutputClosed());
}

TEST(ChildProcess, RunsInTheGivenFolder) {
  TTestFolder folder;
  TChildProcess child;
  child.Start("/bin/pwd", {}, folder.Path);
  std::string output;
  RunToEnd(child, output);
  EXPECT_EQ(output, folder.Path + "\n");
}

TEST(ChildProcess, AProgramThatCannotStartRaises) {
  TChildProcess child;
  try {
    child.Start("/nonexistent/program", {}, "");
    FAIL() << "started";
  } catch (const EChildProcessError& e) {
    EXPECT_THAT(std::string(e.what()), HasSubstr("/nonexistent/program"));
  }
  EXPECT_FALSE(child.Started());
  EXPECT_FALSE(child.Running());
}

TEST(ChildProcess, ReadingNeverWaits) {
  TChildProcess child;
  child.Start("/bin/sleep", {"5"}, "");
  std::string output;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(child.ReadAvailable(output), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(child.Running());
  child.Stop();
  EXPECT_FALSE(child.Running());
}

// Waiting for output ends when the child writes or closes the pipe, or when the time is up.
TEST(ChildProcess, WaitingForOutputEndsWithTheOutput) {
  TChildProcess child;
  child.Start("/bin/sh", {"-c", "sleep 1; echo compiled; exec sleep 5"}, "");
  std::string output;
  EXPECT_FALSE(child.WaitForOutput(10)); // nothing yet
  EXPECT_TRUE(child.WaitForOutput(60000));
  EXPECT_GT(child.ReadAvailable(output), 0u);
  EXPECT_EQ(output, "compiled\n");
  child.Stop();

  TChildProcess quiet;
  quiet.Start("/bin/true", {}, "");
  EXPECT_TRUE(quiet.WaitForOutput(60000)); // the end of the pipe
  EXPECT_EQ(quiet.ReadAvailable(output), 0u);
  EXPECT_TRUE(quiet.OutputClosed());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(quiet.WaitForOutput(20)); // no pipe left: a plain wait
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(ChildProcess, StopEndsTheWholeProcessGroup) {
  TTestFolder folder;
  std::string pidFile = folder / "grandchild.pid";
  TChildProcess child;
  // A child that leaves a grandchild running in its group (test scaffolding only).
  child.Start("/bin/sh", {"-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile}, "");
  pid_t grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    grandchild = static_cast<pid_t>(std::atoi(ReadWhole(pidFile).c_str()));
  }
  ASSERT_GT(grandchild, 0);
  child.Stop(200);
  EXPECT_FALSE(child.Started());
  // The grandchild was re-parented and reaped elsewhere, or it is a zombie awaiting that.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::string stat = ReadWhole("/proc/" + std::to_string(grandchild) + "/stat");
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
}

TEST(ChildProcess, DestroyStopsARunningChild) {
  pid_t pid = 0;
  {
    TChildProcess child;
    child.Start("/bin/sleep", {"30"}, "");
    pid = child.ProcessId();
  }
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

} // namespace
