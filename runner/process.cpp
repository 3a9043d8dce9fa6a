#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "runner/runner.h"

extern char** environ;

int RunProgram(const std::vector<std::string>& argv, std::string& why) {
  if (argv.empty()) {
    why = "nothing to run";
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid;
  const int failed = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (failed != 0) {
    why = argv[0] + ": " + strerror(failed);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      why = argv[0] + ": " + strerror(errno);
      return -1;
    }
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
