// Child processes started from an argument vector (never through a shell), with standard output and
// standard error joined on one pipe that the parent reads without waiting.
#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

class EChildProcessError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A child's output as it is kept: its first and its last 64 KB, the bytes between them replaced by
// OutputCutMarker. Enough for any message; called again on a text it already cut, it keeps the head
// and moves the tail on.
inline constexpr std::size_t KeptOutputPart = 64 * 1024;
inline constexpr const char* OutputCutMarker = "\n[... output shortened ...]\n";
void KeepBounded(std::string& text);

class TChildProcess {
public:
  TChildProcess() = default;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  // Stops a process that still runs (see Stop).
  ~TChildProcess();

  // Starts `exe` (a path; no search of PATH) with `args` (argv[1..]) in the folder `workDir`
  // (empty: the caller's). The child gets its own process group, /dev/null as standard input, the
  // caller's environment and default signal dispositions. Throws EChildProcessError when it cannot
  // be started.
  void Start(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir);

  bool Started() const { return Pid > 0; }
  pid_t ProcessId() const { return Pid; }

  // True while the child has not ended (reaps it when it has).
  bool Running();

  // Appends what the pipe holds right now, read without waiting in pieces of at most 4096 bytes and
  // at most ReadLimit bytes a call. Returns the number of bytes read. `text` is kept within
  // KeptOutputBytes (see KeepBounded), so a child that writes without end cannot fill the memory.
  std::size_t ReadAvailable(std::string& text);
  static constexpr std::size_t ReadLimit = 64 * 1024;
  // Waits at most `timeoutMs` for something to read on the pipe (output or its end); true when there
  // is. Without an open pipe it just waits.
  bool WaitForOutput(int timeoutMs);
  // True once the pipe reported end of file (every writer has closed it).
  bool OutputClosed() const { return PipeClosed; }

  // Sends SIGTERM (Terminate) or SIGKILL (Kill) to the child's process group.
  void Terminate();
  void Kill();

  // Waits for the child to end; its exit status (128 + signal number when a signal ended it).
  int Wait();

  // Terminates the process group, waits up to `graceMs` for the child, then kills the group and
  // waits for it. Any member of the group left behind is killed as well. Does nothing when no child
  // was started; never throws.
  void Stop(int graceMs = 2000);

  // Exit status once the child has been reaped, else -1.
  int ExitCode() const { return Status; }

private:
  void Reaped(int waitStatus);
  void CloseReadEnd();

  pid_t Pid = -1;
  int ReadFd = -1;
  bool Ended = false;
  bool PipeClosed = false;
  int Status = -1;
};
