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

// A child that writes without end: the reads go on returning, and what is kept stays the first and
// the last part of the output with a mark between them.
TEST(ChildProcess, OutputKeptIsBounded) {
  TChildProcess child;
  child.Start("/usr/bin/yes", {"0123456789abcdef"}, "");
  std::string output;
  std::size_t read = 0;
  const auto start = std::chrono::steady_clock::now();
  while (read < 32u * 1024 * 1024 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    const std::size_t n = child.ReadAvailable(output);
    EXPECT_LE(n, TChildProcess::ReadLimit);
    read += n;
    if (n == 0) child.WaitForOutput(10);
  }
  child.Stop();
  ASSERT_GE(read, 32u * 1024 * 1024);
  const std::string marker = OutputCutMarker;
  EXPECT_LE(output.size(), 2 * KeptOutputPart + marker.size());
  const std::size_t cut = output.find(marker);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(output.find(marker, cut + 1), std::string::npos) << "one mark";
  EXPECT_EQ(cut, KeptOutputPart);
  EXPECT_EQ(output.compare(0, 17, "0123456789abcdef\n"), 0);
  EXPECT_EQ(output.size() - cut - marker.size(), KeptOutputPart);
}

// Text given in pieces is cut once it passes the bound, on UTF-8 character boundaries.
TEST(ChildProcess, KeepBoundedCutsBetweenCharacters) {
  std::string text;
  const std::string letter = "\xC3\xA9";  // two bytes
  for (int piece = 0; piece < 50; ++piece) {
    for (int i = 0; i < 5000; ++i) text += letter;
    KeepBounded(text);
  }
  const std::string marker = OutputCutMarker;
  const std::size_t cut = text.find(marker);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(cut % 2, 0u);
  EXPECT_EQ((text.size() - cut - marker.size()) % 2, 0u);
  EXPECT_LE(text.size(), 2 * KeptOutputPart + marker.size());
  std::string small(1000, 'x');
  KeepBounded(small);
  EXPECT_EQ(small, std::string(1000, 'x'));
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
