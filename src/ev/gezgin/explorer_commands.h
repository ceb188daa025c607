#pragma once
// The commands of the technician's command line on one connection. Each command runs on a plain
// thread of its own, never on the blocking pool that the session's signalling and file work
// need; a connection runs at most MAX_RUNNING_COMMANDS at a time and a further one is refused at
// once. A `CommandGroup` belongs to one "gezgin" channel's front: when the front ends (the
// channel closed, which a connection's end brings) the commands it started are ended with their
// whole process trees.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ortak/unique_fd.h"

namespace bz::gezgin {

inline constexpr std::size_t MAX_RUNNING_COMMANDS = 4;
inline constexpr std::string_view TEXT_TOO_MANY_COMMANDS =
    "Aynı anda en çok 4 komut çalışabilir; biri bitince yeniden deneyin.";

// The commands running on one connection, over all its "gezgin" channels.
using CommandCount = std::atomic<std::size_t>;

class CommandGroup final {
 public:
  // `running`: the connection's count; null gives the group a count of its own.
  explicit CommandGroup(std::shared_ptr<CommandCount> running);
  ~CommandGroup();  // ends the group's commands
  CommandGroup(const CommandGroup&) = delete;
  CommandGroup& operator=(const CommandGroup&) = delete;

  // A place for one command: held while the command runs, given back when it is dropped.
  class Place final {
   public:
    explicit Place(std::shared_ptr<CommandCount> running) : running_(std::move(running)) {}
    Place(Place&& other) noexcept = default;
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
      if (running_) running_->fetch_sub(1);
    }

   private:
    std::shared_ptr<CommandCount> running_;
  };

  // A place, or nothing when the connection already runs MAX_RUNNING_COMMANDS.
  std::optional<Place> reserve();

  // Readable once the group has ended; the shared handle keeps it open for the commands.
  std::shared_ptr<const UniqueFd> cancel() const { return cancel_; }

  // Ends the group: every command holding its cancel descriptor is ended. Idempotent.
  void end();

 private:
  std::shared_ptr<CommandCount> running_;
  std::shared_ptr<const UniqueFd> cancel_;
};

// Runs `work` on a new plain thread (detached; it owns everything it uses). False when no thread
// could be started (nothing ran).
bool start_command_thread(std::function<void()> work);

}  // namespace bz::gezgin
