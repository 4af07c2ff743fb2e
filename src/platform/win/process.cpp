/*
 * Starts a child program without waiting for it, ends the current process, and uses a lock file to
 * tell whether another instance is running. The lock is held through a descriptor that is
 * deliberately left open, so its owner's exit releases it with no cleanup step.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/win/paths.h"

extern char** environ;

namespace plat {

bool StartProgram(const std::string& folder, const std::string& name, const std::vector<std::string>& args) {
  std::string dir = ResolvePath(folder);
  std::string exe = ResolvePath(folder + "/" + name);
  if (::access(exe.c_str(), X_OK) != 0) return false;

  std::vector<std::string> argvStore;
  argvStore.push_back(exe);
  for (const auto& a : args) argvStore.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken only once argvStore is complete; a later push_back could move the strings
  // and leave them dangling.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group: the child outlives this process, which ends right after.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

void EndProcess(int status) {
  // _exit skips the C library's own flush, so buffered output would be lost without this.
  std::fflush(nullptr);
  ::_exit(status);
}

bool ClaimSingleInstance(const std::string& key) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : "/tmp";
  std::string path = dir + "/vantrel-" + std::to_string(::getuid()) + "-" +
                     std::to_string(std::hash<std::string>{}(key)) + ".lock";
  // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep the
  // instance claimed after this process ended.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // cannot tell: let this one run
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // fd stays open: the lock lives as long as the process
}

}  // namespace plat
