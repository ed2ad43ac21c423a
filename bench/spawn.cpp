// Starts the program named by its first argument with the rest, by vfork and
// exec, and waits for it: the least a host can cost, beside which
// bench/startup.sh sets `kelvaro PROGRAM`.
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const pid_t pid = vfork();
  if (pid == 0) {
    execve(argv[1], argv + 1, environ);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
