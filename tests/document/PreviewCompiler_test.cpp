// The watch process of the preview: compiles, errors, restarts, cancellation and never-followed links.

#include "document/PreviewCompiler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>

#include "PreviewTestFolder.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

// Signal 0 only asks whether the process exists. An ended child that nobody has waited for still
// exists, so true also means that it was reaped.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Root belongs to the single test, so each starts with empty folders a and b. The tests also read
// the compiler's Process, Counter, WorkDir and BuildDir to see what it keeps between calls.
class PreviewCompilerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
    ASSERT_FALSE(Root.Path.empty());
    ::mkdir((Root / "a").c_str(), 0777);
    ::mkdir((Root / "b").c_str(), 0777);
  }

  // The document files are never created; the compiler is given the path for its folder.
  std::string DocA() const { return Root / "a/report.calc"; }
  std::string DocB() const { return Root / "b/report.calc"; }

  // Compiles with the real typst and returns the bytes of the stored PDF. Errors of Compile pass
  // through to the test.
  std::string CompileTo(TPreviewCompiler& compiler, const std::string& source, const std::string& doc,
                        const std::string& render, const CancelToken* job = nullptr) {
    std::string out = Root / (render + "/");
    compiler.Compile(TypstCommand(), source, doc, out, job);
    return ReadWhole(out + "document.pdf");
  }

  TTestFolder Root;
};

TEST_F(PreviewCompilerTest, SameTextTwiceCompilesTwiceOnOneProcess) {
  TPreviewCompiler compiler;
  std::string first = CompileTo(compiler, "= Loads\nSame text.", DocA(), "r1");
  ASSERT_TRUE(compiler.Process);
  pid_t pid = compiler.Process->ProcessId();
  std::string second = CompileTo(compiler, "= Loads\nSame text.", DocA(), "r2");

  EXPECT_EQ(first.substr(0, 5), "%PDF-");
  EXPECT_EQ(second.substr(0, 5), "%PDF-");
  // The counter goes up with each call and is written into the source as a marker, so even the
  // same text gives a changed file. The unchanged process id shows that the running watcher took
  // it.
  EXPECT_EQ(compiler.Counter, 2);
  EXPECT_EQ(compiler.Process->ProcessId(), pid);
  EXPECT_EQ(compiler.WorkDir, Root / "a/");
  EXPECT_EQ(compiler.BuildDir, Root / ("a/.calc-build/preview-" + std::to_string(::getpid()) + "/"));
  // The watched source carries the marker of the last call, ended by a line feed.
  EXPECT_THAT(ReadWhole(compiler.BuildDir + "document.typ"), HasSubstr("Same text.\n#metadata(\"preview-2\")\n"));
}

// Carriage returns end lines of the watched source as line feeds do, alone or before one.
TEST_F(PreviewCompilerTest, TheWatchedSourceEndsEveryLineWithALineFeed) {
  TPreviewCompiler compiler;
  // In the first case a carriage return with its line feed counts as one line end, and a lone one
  // counts as one too. The second case gains the line end it lacks, so the marker starts on a line
  // of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"= A\r\nB\rC\n\nD\r", "= A\nB\nC\n\nD\n"}, {"Plain\nlines", "Plain\nlines\n"}, {"\r\r\n", "\n\n\n"}};
  for (const auto& [source, lines] : cases) {
    // One compiler serves the cases, so its counter gives the number expected in the marker.
    CompileTo(compiler, source, DocA(), "r");
    EXPECT_EQ(ReadWhole(compiler.BuildDir + "document.typ"),
              lines + "#metadata(\"preview-" + std::to_string(compiler.Counter) + "\")\n")
        << source;
  }
}

TEST_F(PreviewCompilerTest, ErrorGivesShortDiagnosticsAndTheNextSourceSucceeds) {
  TPreviewCompiler compiler;
  try {
    CompileTo(compiler, "Fine line\n#let x = (1, 2\n", DocA(), "r1");
    FAIL() << "an error source compiled";
  } catch (const EPreviewError& e) {
    std::string message = e.what();
    EXPECT_THAT(message, HasSubstr("compiled with errors"));
    // The pattern must match the whole message, hence the groups at both ends that also take line
    // feeds.
    EXPECT_THAT(message, MatchesRegex("(.|\n)*document\\.typ:2:[0-9]+: error: [^\n]+\n(.|\n)*"));
  }
  ASSERT_TRUE(compiler.Process);
  // A source error is no reason to restart: the same process has to compile the corrected text.
  pid_t pid = compiler.Process->ProcessId();
  EXPECT_EQ(CompileTo(compiler, "Corrected.", DocA(), "r2").substr(0, 5), "%PDF-");
  EXPECT_EQ(compiler.Process->ProcessId(), pid);
}

// The message of a failed compile is typst's own: its diagnostics without the watch banner, or how
// it ended when it said nothing.
TEST_F(PreviewCompilerTest, AFailedCompileSaysWhatTypstSaidOrHowItEnded) {
  // The length is given because the text contains zero bytes and would otherwise end at the first.
  // The 16 bytes are the PNG signature and the start of the header chunk, enough to be taken for a
  // PNG but not to be decoded.
  WriteWhole(Root / "a/bad.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  const std::string silent = Root / "silent-typst";
  const std::string crashing = Root / "crashing-typst";
  WriteWhole(silent, "#!/bin/sh\nexit 3\n");
  // The script prints only banner lines before it kills itself with signal 11, so the message must
  // treat it as having said nothing.
  WriteWhole(crashing, "#!/bin/sh\necho \"watching $5\"\necho \"writing to $6\"\nkill -SEGV $$\n");
  ::chmod(silent.c_str(), 0755);
  ::chmod(crashing.c_str(), 0755);
  struct Case {
    std::string Typst, Source, Expected;
  };
  const std::vector<Case> cases = {
      {TypstCommand(), "#image(\"/bad.png\")", "failed to decode image"},
      {silent, "Text.", "typst: stopped with exit status 3 without a message."},
      {crashing, "Text.", "typst: ended by signal 11 (Segmentation fault) without a message."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typst + " " + c.Source);
    TPreviewCompiler compiler;
    try {
      // Called directly, since CompileTo always runs the real typst.
      compiler.Compile(c.Typst, c.Source, DocA(), Root / "r/", nullptr);
      ADD_FAILURE() << "compiled";
    } catch (const EPreviewError& e) {
      const std::string message = e.what();
      EXPECT_THAT(message, HasSubstr(c.Expected));
      EXPECT_THAT(message, ::testing::Not(HasSubstr("watching ")));
      EXPECT_THAT(message, ::testing::Not(HasSubstr("writing to ")));
    }
  }
}

// A file failure names its reason after the sentence.
TEST_F(PreviewCompilerTest, AStoreThatFailsSaysWhy) {
  TPreviewCompiler compiler;
  ::symlink((Root / "b").c_str(), (Root / "planted").c_str());
  try {
    compiler.Compile(TypstCommand(), "Text.", DocA(), Root / "planted/", nullptr);
    ADD_FAILURE() << "stored through a planted link";
  } catch (const EPreviewError& e) {
    // The .+ at the end demands some reason after the fixed sentence without tying the test to its
    // wording.
    EXPECT_THAT(std::string(e.what()), MatchesRegex("Could not store the completed preview PDF\\. .+"));
  }
  // The document's folder moved away: the source cannot be written.
  ::rename((Root / "a").c_str(), (Root / "a-moved").c_str());
  try {
    compiler.Compile(TypstCommand(), "Text.", DocA(), Root / "r/", nullptr);
    ADD_FAILURE() << "wrote into a folder that is gone";
  } catch (const EPreviewError& e) {
    EXPECT_THAT(std::string(e.what()), MatchesRegex("Could not update the preview source\\. .+"));
  }
}

TEST_F(PreviewCompilerTest, AnotherFolderRestartsTheProcessAndDeletesTheOldBuildFolder) {
  TPreviewCompiler compiler;
  CompileTo(compiler, "In a.", DocA(), "r1");
  // Taken now, because the next compile replaces both the process and the build folder's name.
  pid_t oldPid = compiler.Process->ProcessId();
  std::string oldBuild = compiler.BuildDir;
  // Without this check the later test for absence would also pass if the folder had never been
  // made.
  ASSERT_TRUE(PathExists(oldBuild + "document.typ"));

  CompileTo(compiler, "In b.", DocB(), "r2");
  EXPECT_FALSE(PathExists(oldBuild));
  EXPECT_TRUE(PathExists(Root / "a/.calc-build")); // only the preview folder goes
  EXPECT_TRUE(ProcessGone(oldPid));
  EXPECT_NE(compiler.Process->ProcessId(), oldPid);
  EXPECT_EQ(compiler.WorkDir, Root / "b/");
}

TEST_F(PreviewCompilerTest, CancellationEndsTheWaitAndLeavesNoProcess) {
  TPreviewCompiler compiler;
  // A first compile makes sure that there is a running process and a build folder for the
  // cancellation to clear away.
  CompileTo(compiler, "Warm.", DocA(), "r1");
  pid_t pid = compiler.Process->ProcessId();
  std::string build = compiler.BuildDir;

  CancelToken job;
  std::chrono::steady_clock::time_point requested;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The time is taken before the flag is set, so the measured delay includes the whole reaction
    // to it.
    requested = std::chrono::steady_clock::now();
    job.requested = true;
  });
  // Tens of seconds of work for typst.
  std::string slow = "#let n = 0\n#for i in range(10000) { for j in range(10000) { n += 1 } }\n#n\n";
  try {
    CompileTo(compiler, slow, DocA(), "r2", &job);
    // FAIL would return from the test with the thread still joinable, and its destructor would end
    // the whole test program.
    ADD_FAILURE() << "the slow source compiled";
  } catch (const EPreviewError& e) {
    EXPECT_STREQ(e.what(), "Preview compilation cancelled or 30-second limit exceeded.");
  }
  auto ended = std::chrono::steady_clock::now();
  // The thread writes the request time, so it must be joined before that value is read. The end
  // time was taken earlier and does not include the join.
  canceller.join();
  // Cancellation and the time limit share one message; the bound of 2 seconds shows that the
  // request ended the wait, not the limit.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - requested).count(), 2000);
  EXPECT_FALSE(compiler.Process);
  EXPECT_TRUE(ProcessGone(pid));
  // The emptied name goes with the deleted folder, so the next compile has to set up a new one.
  EXPECT_TRUE(compiler.BuildDir.empty());
  EXPECT_FALSE(PathExists(build));

  // The next compile starts afresh.
  EXPECT_EQ(CompileTo(compiler, "Again.", DocA(), "r3").substr(0, 5), "%PDF-");
}

// A watcher that, after each new source but the first, first repeats its report of the previous
// compile, then "compiles" (copies the source to the output) and reports that.
const char* LateReportWatcher =
    "#!/bin/sh\n"
    "in=\"$6\"; out=\"$7\"; last=''; n=0\n"
    "while :; do\n"
    "  now=$(stat -c %i:%s \"$in\" 2>/dev/null)\n"
    "  if [ -n \"$now\" ] && [ \"$now\" != \"$last\" ]; then\n"
    "    last=\"$now\"; n=$((n + 1))\n"
    "    if [ $n -gt 1 ]; then sleep 0.1; echo 'compiled successfully in 1ms'; fi\n"
    "    sleep 0.3\n"
    "    cp \"$in\" \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n"
    "    echo 'compiled successfully in 1ms'\n"
    "  fi\n"
    "  sleep 0.02\n"
    "done\n";

TEST_F(PreviewCompilerTest, ALateReportOfAnEarlierCompileNeverHandsOverItsPdf) {
  const std::string watcher = Root / "late-watcher";
  WriteWhole(watcher, LateReportWatcher);
  ASSERT_EQ(::chmod(watcher.c_str(), 0755), 0);
  TPreviewCompiler compiler;
  // Round 1 has no late report. In rounds 2 and 3 it comes after about 0.1 s, while the output
  // still holds the previous version for another 0.3 s; taking that report at its word would store
  // "Version 1." for round 2.
  for (int i = 1; i <= 3; ++i) {
    const std::string text = "Version " + std::to_string(i) + ".";
    const std::string out = Root / ("r" + std::to_string(i) + "/");
    compiler.Compile(watcher, text, DocA(), out, nullptr);
    // The watcher only copies the source, so the text and marker of the stored version can be
    // searched for directly.
    const std::string pdf = ReadWhole(out + "document.pdf");
    EXPECT_THAT(pdf, HasSubstr(text + "\n#metadata(\"preview-" + std::to_string(i) + "\")")) << "compile " << i;
  }
}

TEST_F(PreviewCompilerTest, TypstEndingByItselfIsRecoveredByTheNextCompile) {
  TPreviewCompiler compiler;
  CompileTo(compiler, "One.", DocA(), "r1");
  // The process is killed from outside and the test waits until the compiler's own object sees it
  // ended, so the next compile surely meets a dead watcher.
  pid_t pid = compiler.Process->ProcessId();
  ::kill(pid, SIGKILL);
  while (compiler.Process->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  EXPECT_EQ(CompileTo(compiler, "Two.", DocA(), "r2").substr(0, 5), "%PDF-");
  // A new process was started for the same folder, without the caller doing anything about it.
  EXPECT_NE(compiler.Process->ProcessId(), pid);
  EXPECT_EQ(compiler.WorkDir, Root / "a/");
}

TEST_F(PreviewCompilerTest, AProgramThatCannotStartIsRetriedByTheNextCompile) {
  TPreviewCompiler compiler;
  // A program that cannot be started is reported as EChildProcessError. The same compiler object
  // is then used again and must not be stuck in a half-started state.
  EXPECT_THROW(compiler.Compile(Root / "no-typst-here", "x", DocA(), Root / "r1/", nullptr), EChildProcessError);
  EXPECT_EQ(CompileTo(compiler, "Now with typst.", DocA(), "r2").substr(0, 5), "%PDF-");
}

TEST_F(PreviewCompilerTest, DestroyWithoutCompileDoesNothing) {
  // Held by pointer so that destruction is a step of its own. It follows a Stop, so ending twice
  // with nothing started is covered too.
  auto compiler = std::make_unique<TPreviewCompiler>();
  EXPECT_NO_THROW(compiler->Stop());
  EXPECT_NO_THROW(compiler.reset());
}

TEST_F(PreviewCompilerTest, StopNeverDeletesThroughALinkedBuildFolder) {
  // A victim folder shaped like a build folder, reached through a planted ".calc-build" link.
  std::string preview = "preview-" + std::to_string(::getpid());
  ::mkdir((Root / "victim").c_str(), 0777);
  ::mkdir((Root / ("victim/" + preview)).c_str(), 0777);
  // The inner folder has the name the compiler uses for this process, so once the link is in place
  // the build path leads exactly to this file.
  WriteWhole(Root / ("victim/" + preview + "/precious.txt"), "keep");

  TPreviewCompiler compiler;
  CompileTo(compiler, "Real build folder.", DocA(), "r1");
  // The real folder is moved aside while the compiler still remembers its path; the link then
  // takes over that path.
  ASSERT_EQ(::rename((Root / "a/.calc-build").c_str(), (Root / "a/moved-build").c_str()), 0);
  ASSERT_EQ(::symlink((Root / "victim").c_str(), (Root / "a/.calc-build").c_str()), 0);
  compiler.Stop();
  EXPECT_TRUE(PathExists(Root / ("victim/" + preview + "/precious.txt")));

  // A compile into the linked folder is refused as well.
  EXPECT_THROW(compiler.Compile(TypstCommand(), "x", DocA(), Root / "r2/", nullptr), EPreviewError);
  EXPECT_TRUE(PathExists(Root / ("victim/" + preview + "/precious.txt")));
  // The refusal must come before the source is written, or document.typ would appear in the victim
  // folder.
  EXPECT_FALSE(PathExists(Root / ("victim/" + preview + "/document.typ")));
}

TEST_F(PreviewCompilerTest, StopNeverDeletesThroughALinkedPreviewFolder) {
  std::string preview = "preview-" + std::to_string(::getpid());
  ::mkdir((Root / "victim").c_str(), 0777);
  WriteWhole(Root / "victim/precious.txt", "keep");

  TPreviewCompiler compiler;
  CompileTo(compiler, "Real build folder.", DocA(), "r1");
  // Here .calc-build stays a real folder and only the last part of the path becomes a link, so
  // checking the parent alone would not be enough.
  std::string build = Root / ("a/.calc-build/" + preview);
  // The real folder has to go first, because a link cannot be created over an existing name.
  ASSERT_TRUE(FileSystem::RemoveTree(build));
  ASSERT_EQ(::symlink((Root / "victim").c_str(), build.c_str()), 0);
  compiler.Stop();
  EXPECT_TRUE(PathExists(Root / "victim/precious.txt"));
  EXPECT_TRUE(PathExists(build)); // the link is refused, not removed
}

} // namespace
