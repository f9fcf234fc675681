// Child processes by posix_spawn with one joined output pipe: start, reads that never wait, stop and reap.

#include "document/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs one program at a time in its own process group and collects its joined output. Start makes
// the pipe and spawns the child; the caller then alternates WaitForOutput, ReadAvailable and
// Running, and ends with Wait or Stop. Running and Wait both reap the child and record this in
// Ended, after which neither calls waitpid again. Pid stays set after the child ends, because Stop
// still needs it to reach the group, and only Stop clears it.
extern char** environ;

namespace {

// Frees the spawn attributes and file actions on every path out of Start.
struct TSpawnSetup {
  posix_spawn_file_actions_t Actions{};
  posix_spawnattr_t Attributes{};
  // Set only after the matching init succeeded, since destroying an uninitialised object is
  // undefined.
  bool HaveActions = false;
  bool HaveAttributes = false;
  ~TSpawnSetup() {
    if (HaveActions) posix_spawn_file_actions_destroy(&Actions);
    if (HaveAttributes) posix_spawnattr_destroy(&Attributes);
  }
};

// Takes the error as an argument because pipe2 reports through errno while the posix_spawn
// functions return their code.
[[noreturn]] void StartFailed(const std::string& exe, int err) {
  throw EChildProcessError("Could not start " + exe + ": " + std::strerror(err));
}

} // namespace

TChildProcess::~TChildProcess() { Stop(); }

void TChildProcess::Start(const std::string& exe, const std::vector<std::string>& args,
                          const std::string& workDir) {
  if (Pid > 0) throw EChildProcessError("The child process was already started: " + exe);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of other programs started meanwhile; a stray copy of
  // the write end would hold back end of file. The copies made by dup2 as descriptors 1 and 2 do
  // not carry the flag and stay open in the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) StartFailed(exe, errno);

  TSpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.Actions);
  if (rc == 0) {
    setup.HaveActions = true;
    rc = posix_spawn_file_actions_addopen(&setup.Actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.Actions, fds[1], 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.Actions, fds[1], 2);
  if (rc == 0 && !workDir.empty()) rc = posix_spawn_file_actions_addchdir_np(&setup.Actions, workDir.c_str());
  if (rc == 0) rc = posix_spawnattr_init(&setup.Attributes);
  if (rc == 0) {
    setup.HaveAttributes = true;
    // A blocked signal stays blocked across exec, so with an inherited mask the child might never
    // receive SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals also stay ignored across exec, so these are put back to their defaults.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
      sigaddset(&defaults, sig);
    rc = posix_spawnattr_setflags(&setup.Attributes,
                                  POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's pid, which is what lets kill with -Pid
    // reach the child and its descendants in that group.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.Attributes, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.Attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.Attributes, &defaults);
  }
  if (rc != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    StartFailed(exe, rc);
  }

  // Holds borrowed pointers into exe and args, plus one slot for argv[0] and one for the closing
  // null.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // The parent's write end is closed straight afterwards, whatever the result; while it stayed
  // open the pipe would never report its end.
  rc = posix_spawn(&pid, exe.c_str(), &setup.Actions, &setup.Attributes, argv.data(), environ);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    StartFailed(exe, rc);
  }
  int flags = ::fcntl(fds[0], F_GETFL);
  if (flags >= 0) ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
  // Members change only after success, so a failed Start leaves the object unstarted.
  Pid = pid;
  ReadFd = fds[0];
  Ended = false;
  PipeClosed = false;
  Status = -1;
}

void TChildProcess::Reaped(int waitStatus) {
  Ended = true;
  if (WIFEXITED(waitStatus)) Status = WEXITSTATUS(waitStatus);
  else if (WIFSIGNALED(waitStatus)) Status = 128 + WTERMSIG(waitStatus);
  else Status = 1;
}

bool TChildProcess::Running() {
  if (Pid <= 0 || Ended) return false;
  int waitStatus = 0;
  pid_t rc;
  do {
    rc = ::waitpid(Pid, &waitStatus, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return true;
  if (rc == Pid) {
    Reaped(waitStatus);
  } else {
    Ended = true; // not our child any more (reaped elsewhere)
    Status = 1;
  }
  return false;
}

// For 200000 bytes of ASCII without a marker, head is 65536 and tail 134464, so the 68928 bytes
// between them are replaced.
void KeepBounded(std::string& text) {
  const std::string marker = OutputCutMarker;
  if (text.size() <= 2 * KeptOutputPart + marker.size()) return;
  // The head ends and the tail starts on a UTF-8 character boundary.
  const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::size_t head = KeptOutputPart;
  while (head > KeptOutputPart - 3 && continuation(head)) --head;
  std::size_t cut = head;  // the text from here up to the tail goes
  // An earlier cut moved the head back by at most three bytes, so its marker can start only at
  // these four positions. Reusing it keeps markers from piling up.
  for (std::size_t at = KeptOutputPart - 3; at <= KeptOutputPart; ++at) {
    if (text.compare(at, marker.size(), marker) == 0) {
      head = at;
      cut = at + marker.size();
      break;
    }
  }
  std::size_t tail = text.size() - KeptOutputPart;
  while (tail < text.size() && continuation(tail)) ++tail;
  if (tail <= cut) return;
  text.replace(head, tail - head, marker);
}

std::size_t TChildProcess::ReadAvailable(std::string& text) {
  std::size_t total = 0;
  if (ReadFd < 0) return 0;
  char buffer[4096];
  while (total < ReadLimit) {
    // The cap ends the loop even when the child writes faster than this reads.
    ssize_t n = ::read(ReadFd, buffer, std::min(sizeof buffer, ReadLimit - total));
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      PipeClosed = true;
      CloseReadEnd();
    } else if (errno == EINTR) {
      continue;
    }
    break; // EAGAIN: nothing more right now
  }
  KeepBounded(text);
  return total;
}

bool TChildProcess::WaitForOutput(int timeoutMs) {
  if (ReadFd < 0) {
    // Keeps a caller's loop from spinning when the output has ended but the child still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  pollfd pipe{ReadFd, POLLIN, 0};
  // The pipe's end also counts as ready, and the next ReadAvailable then records it.
  return ::poll(&pipe, 1, timeoutMs) > 0;
}

void TChildProcess::CloseReadEnd() {
  if (ReadFd >= 0) ::close(ReadFd);
  ReadFd = -1;
}

void TChildProcess::Terminate() {
  if (Pid > 0) ::kill(-Pid, SIGTERM);
}

void TChildProcess::Kill() {
  if (Pid > 0) ::kill(-Pid, SIGKILL);
}

// Blocks without reading the pipe, so a child stuck on a full pipe would not end; drain the output
// first.
int TChildProcess::Wait() {
  if (Pid <= 0) return -1;
  while (!Ended) {
    int waitStatus = 0;
    pid_t rc = ::waitpid(Pid, &waitStatus, 0);
    if (rc == Pid) Reaped(waitStatus);
    else if (rc < 0 && errno != EINTR) {
      Ended = true;
      Status = 1;
    }
  }
  return Status;
}

void TChildProcess::Stop(int graceMs) {
  if (Pid <= 0) return;
  if (!Ended) {
    Terminate();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    // Running also reaps, so the loop ends as soon as the child exits.
    while (Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Running()) Kill();
    Wait();
  }
  // The group id stays reserved while any member lives, so this reaches only our stragglers.
  ::kill(-Pid, SIGKILL);
  CloseReadEnd();
  // Makes a second Stop do nothing and allows a new Start; Status is kept for ExitCode.
  Pid = -1;
}
