#include "ev/gezgin/explorer_commands.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

namespace bz::gezgin {

CommandGroup::CommandGroup(std::shared_ptr<CommandCount> running)
    : running_(running ? std::move(running) : std::make_shared<CommandCount>(0)),
      cancel_(std::make_shared<const UniqueFd>(::eventfd(0, EFD_CLOEXEC))) {}

CommandGroup::~CommandGroup() { end(); }

std::optional<CommandGroup::Place> CommandGroup::reserve() {
  std::size_t now = running_->load();
  do {
    if (now >= MAX_RUNNING_COMMANDS) return std::nullopt;
  } while (!running_->compare_exchange_weak(now, now + 1));
  return Place(running_);
}

void CommandGroup::end() {
  if (!cancel_->valid()) return;
  const std::uint64_t one = 1;
  const ssize_t written = ::write(cancel_->get(), &one, sizeof one);
  (void)written;  // an eventfd that is already readable stays so
}

bool start_command_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace bz::gezgin
