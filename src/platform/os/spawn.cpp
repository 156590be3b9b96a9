#include "platform/os/spawn.h"

#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>

#include <thread>

#include "base/files.h"

extern char** environ;

namespace folivant::platform::os {

base::Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return base::PathError("fork/exec", program, rc);
  // A session of its own: the child outlives us and our terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, owned[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::PathError("fork/exec", program, rc);
  // Nobody waits for the child's result, but someone must reap it, or every
  // file handed to the system handler stays behind as a zombie until exit.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return base::Ok();
}

}  // namespace folivant::platform::os
