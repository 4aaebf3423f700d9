/*
 * Starts a program directly with posix_spawnp and reports its end from a background task. A failed
 * start is returned to the caller at once and exited is not called.
 */
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/internal/browser/process.hpp"
#include "framework/pkg/conc/task.hpp"

extern char** environ;

namespace fenro::internal::browser {

Result<void> startAndForget(Command command) {
  // These pointers borrow from command's strings, which must stay alive and unchanged until
  // posix_spawnp returns.
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(command.program.data());
  for (auto& arg : command.args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, command.program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0) {
    return std::unexpected(
        errs::Errorf("starting {}: {}", command.program, std::generic_category().message(rc)));
  }

  // Reaping the child keeps it from lingering as a zombie.
  conc::Spawn([pid, exited = std::move(command.exited)] {
    int status = 0;
    pid_t done = 0;
    do {
      done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    // Tested only after the wait, so the child is reaped even when nobody wants its status.
    if (!exited) return;
    if (done < 0) {
      exited(-1);
    } else if (WIFEXITED(status)) {
      exited(WEXITSTATUS(status));
    } else {
      // Follows the shell convention: a child ended by signal 9 reports 128 + 9 = 137.
      exited(128 + WTERMSIG(status));
    }
  });
  return {};
}

}  // namespace fenro::internal::browser
