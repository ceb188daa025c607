#pragma once
// The pointer where a stream's cursor metadata showed it (monitor index, stream pixels), and the
// size each stream's reader negotiated. The compositor reports the pointer once it has handled
// the move, so the input thread can wait for that before a button instead of guessing how long a
// loaded compositor takes. The capture reports (screen_cast.h), the input reads (remote_input.h).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace bz::masaustu {

class PointerEcho {
 public:
  // A stream that reports the cursor starts and stops watching; the input thread waits only
  // while one watches.
  void stream_watching(bool starts) {
    {
      std::lock_guard lock(mutex_);
      watching_ += starts ? 1 : -1;
      if (watching_ == 0) seen_.reset();
    }
    changed_.notify_all();
  }
  void pointer_seen(std::size_t monitor, std::int32_t x, std::int32_t y) {
    {
      std::lock_guard lock(mutex_);
      if (watching_ == 0) return;
      seen_ = Seen{monitor, x, y};
    }
    changed_.notify_all();
  }
  // What the capture's reader of a monitor's stream negotiated (its pictures' size).
  void stream_size_seen(std::size_t monitor, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    std::lock_guard lock(mutex_);
    stream_sizes_[monitor] = {width, height};
  }
  // Each monitor's stream size replaced by the one its reader negotiated, where one did.
  template <class Monitors>
  void apply_stream_sizes(Monitors& monitors) {
    std::lock_guard lock(mutex_);
    for (const auto& [monitor, size] : stream_sizes_) {
      if (monitor >= monitors.size()) continue;
      monitors[monitor].stream_width = size.first;
      monitors[monitor].stream_height = size.second;
    }
  }
  // Waits until a stream has shown the pointer within a pixel of (x, y) on that monitor, at most
  // `limit`, or until no stream watches any more. False at once when none watches (no capture
  // runs). A watching stream that has shown no pointer yet is waited for too: the compositor
  // reports none before the session's first moves, and a button sent right after the first move
  // then went nowhere now and then.
  bool wait_pointer_seen(std::size_t monitor, double x, double y, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (watching_ == 0) return false;
    const auto shown = [&] {
      return seen_ && seen_->monitor == monitor && std::abs(seen_->x - x) <= 1.5 &&
             std::abs(seen_->y - y) <= 1.5;
    };
    changed_.wait_for(lock, limit, [&] { return watching_ == 0 || shown(); });
    return watching_ > 0 && shown();
  }

 private:
  struct Seen {
    std::size_t monitor;
    std::int32_t x;
    std::int32_t y;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Seen> seen_;
  int watching_ = 0;
  std::map<std::size_t, std::pair<std::uint32_t, std::uint32_t>> stream_sizes_;
};

}  // namespace bz::masaustu
