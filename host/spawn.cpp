#include "host/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "host/sys.hpp"

extern char** environ;

namespace kelvaro::host::spawn {
namespace {

// The groups of the children running, where the handler can reach them.
std::array<std::atomic<pid_t>, MAX_CHILDREN> groups{};
std::atomic<int> stopped{0};

void on_stop(int sig) {
  stopped.store(sig);
  for (auto& g : groups)
    if (const pid_t p = g.load(); p > 0) ::kill(-p, sig);
}

void enlist(pid_t pid) {
  for (auto& g : groups) {
    pid_t none = 0;
    if (g.compare_exchange_strong(none, pid)) return;
  }
}

void delist(pid_t pid) {
  for (auto& g : groups) {
    pid_t mine = pid;
    if (g.compare_exchange_strong(mine, 0)) return;
  }
}

int redirect(const char* file, int to, int flags) {
  const int fd = ::open(file, flags, 0666);
  if (fd < 0) return errno;
  if (fd != to && (::dup2(fd, to) < 0 || ::close(fd) < 0)) return errno;
  return 0;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

Ended decoded(int status) {
  Ended e;
  e.signalled = WIFSIGNALED(status);
  e.signal = e.signalled ? WTERMSIG(status) : 0;
  e.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

}  // namespace

// A small conversion costs little more than the start of its program, so
// this does the least: vfork and exec, which copy nothing, and only the
// host's own handlers set back to default. The child shares the host's
// memory until its exec: it calls nothing but the system, on what is
// prepared here, and leaves the error of a failed start in `child_error`.
pid_t start(const Start& s, int& error) {
  volatile int child_error = 0;
  sigset_t all, old;
  sigfillset(&all);
  // No signal may reach a handler of the host while the child runs in its
  // memory, and none may come between the start and the enlisting.
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t host = ::getpid();
  const pid_t pid = ::vfork();
  if (pid == 0) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    ::setpgid(0, 0);
    // A host killed outright (SIGKILL, which no handler sees) takes its
    // children with it: none is left reading or waiting on its own.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != host) ::_exit(127);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    int e = 0;
    if (s.folder && ::chdir(s.folder) != 0) e = errno;
    if (s.file_size_limit) {
      const rlimit r{static_cast<rlim_t>(s.file_size_limit), static_cast<rlim_t>(s.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) e = errno;
    }
    if (!e && s.null_stdin) e = redirect("/dev/null", 0, O_RDONLY);
    // The input the host opened: descriptor 3, kept across the exec.
    if (!e && s.input_fd >= 0)
      if ((s.input_fd == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(s.input_fd, 3)) < 0) e = errno;
    if (!e && s.stdout_file) e = redirect(s.stdout_file, 1, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!e && s.stderr_file) e = redirect(s.stderr_file, 2, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!e) {
      ::execve(s.program, s.argv, environ);
      e = errno;
    }
    child_error = e;
    ::_exit(127);
  }
  error = pid < 0 ? errno : child_error;
  if (pid > 0 && error == 0) {
    enlist(pid);
    // A stop that came before the enlisting is passed on now.
    if (const int sig = stopped.load()) ::kill(-pid, sig);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid > 0 && error != 0) {
    wait_status(pid);
    return -1;
  }
  return pid;
}

bool passes_descriptors() { return true; }

Ended wait(pid_t pid, int seconds) {
  if (seconds > 0) {
    // By the system call: the C library's header of this era lacks C linkage.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
      using clock = std::chrono::steady_clock;
      const auto deadline = clock::now() + std::chrono::seconds(seconds);
      bool ended = false;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n > 0) {
          ended = true;
          break;
        }
        if (n < 0 && errno != EINTR) break;
      }
      ::close(fd);
      if (!ended) {
        ::kill(-pid, SIGKILL);
        wait_status(pid);
        delist(pid);
        Ended e;
        e.timed_out = true;
        e.exit_code = -1;
        return e;
      }
    }
  }
  const Ended e = decoded(wait_status(pid));
  // What the child left behind in its group goes with it.
  ::kill(-pid, SIGKILL);
  delist(pid);
  return e;
}

void catch_signals() {
  static std::once_flag once;
  std::call_once(once, [] { sys::catch_stop_signals(on_stop); });
}

int stop_signal() { return stopped.load(); }

}  // namespace kelvaro::host::spawn
