#pragma once
// `drawing_channel`: the control channel's commands to the drawing overlay thread. Unbounded, so
// the control channel never waits for the overlay. Dropping the sending end closes the overlay;
// once the overlay thread has ended, sends fail.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "ev/cizim/stroke.h"

namespace bz::cizim {

// Removes every stroke.
struct ClearDrawing {
  bool operator==(const ClearDrawing&) const = default;
};

using DrawingCommand = std::variant<Stroke, ClearDrawing>;

namespace detail {

struct DrawingChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<DrawingCommand> commands;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

// The control channel's end; held in the connection's `drawing_slot`.
class DrawingSender final {
 public:
  explicit DrawingSender(std::shared_ptr<detail::DrawingChannelState> state)
      : state_(std::move(state)) {}
  DrawingSender(DrawingSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  DrawingSender& operator=(DrawingSender&& other) noexcept {
    if (this != &other) {
      disconnect();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  DrawingSender(const DrawingSender&) = delete;
  DrawingSender& operator=(const DrawingSender&) = delete;
  ~DrawingSender() { disconnect(); }

  // Never blocks. False when the overlay thread has ended.
  bool send(DrawingCommand command) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->commands.push_back(std::move(command));
    }
    state_->changed.notify_one();
    return true;
  }

 private:
  void disconnect() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->changed.notify_one();
    state_.reset();
  }

  std::shared_ptr<detail::DrawingChannelState> state_;
};

// The overlay thread's end.
class DrawingReceiver final {
 public:
  explicit DrawingReceiver(std::shared_ptr<detail::DrawingChannelState> state)
      : state_(std::move(state)) {}
  DrawingReceiver(DrawingReceiver&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)) {}
  DrawingReceiver& operator=(DrawingReceiver&&) = delete;
  DrawingReceiver(const DrawingReceiver&) = delete;
  DrawingReceiver& operator=(const DrawingReceiver&) = delete;
  ~DrawingReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->commands.clear();
  }

  // Waits for the next command; nothing once the sender is gone and every command was taken.
  std::optional<DrawingCommand> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->commands.empty() || !state_->sender_alive; });
    std::optional<DrawingCommand> command;
    if (state_->commands.empty()) return command;
    command.emplace(std::move(state_->commands.front()));
    state_->commands.pop_front();
    return command;
  }

 private:
  std::shared_ptr<detail::DrawingChannelState> state_;
};

inline std::pair<DrawingSender, DrawingReceiver> make_drawing_channel() {
  auto state = std::make_shared<detail::DrawingChannelState>();
  return {DrawingSender(state), DrawingReceiver(state)};
}

}  // namespace bz::cizim
