#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ev/denetim/detached_process.h"
#include "ortak/detached_thread.h"

extern char** environ;

namespace bz::denetim {
namespace {

class SpawnActions final {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

bool start_detached_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnActions actions;
  // Descriptors opened without close-on-exec (sockets of libraries) stay ours.
  if (posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) return false;
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) {
    return false;
  }
  start_detached_thread("İş parçacığı", [pid] { waitpid(pid, nullptr, 0); });
  return true;
}

}  // namespace bz::denetim
