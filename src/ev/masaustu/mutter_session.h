#pragma once
// The GNOME compositor's remote-desktop session on the session bus: one per support session,
// shared by the capture thread (one screen-cast stream per monitor) and the input thread (the
// session's Notify* calls). Made on first use; it stops when its last user lets it go.
// Linux backend over sd-bus (mutter_session_linux.cpp).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ev/baglanti/screen_entry.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz::masaustu {

// The text when the compositor refuses, ends or loses the session.
inline constexpr std::string_view TEXT_SCREEN_NOT_SHARED =
    "Ekran paylaşılamadı: masaüstü oturumu ekran paylaşımını sonlandırdı.";

// One monitor with its screen-cast stream. `screen` is in layout (virtual-desktop) pixels; the
// stream's picture, its cursor and its absolute pointer count the stream's own pixels, the
// monitor's mode (more of them than layout pixels on a scaled monitor in a logical layout).
struct RemoteMonitor {
  baglanti::ScreenEntry screen;
  std::uint32_t stream_width = 0;  // the picture the stream is expected to carry
  std::uint32_t stream_height = 0;
  std::string stream_path;    // the stream's D-Bus object, which the absolute pointer names
  std::uint32_t pipewire_node = 0;
};

// Evdev pointer buttons.
inline constexpr std::int32_t EVDEV_BUTTON_LEFT = 0x110;
inline constexpr std::int32_t EVDEV_BUTTON_RIGHT = 0x111;
inline constexpr std::int32_t EVDEV_BUTTON_MIDDLE = 0x112;

// What the compositor's clipboard (its selection) holds, as the session last heard of it.
struct SelectionOffer {
  std::uint32_t changes = 0;            // owner changes seen, this session's own writes included
  std::vector<std::string> mime_types;  // what the owner offers
  bool ours = false;                    // this session put it there
};

class MutterSession {
 public:
  virtual ~MutterSession() = default;
  // The monitors as they were when the session started, in the compositor's order.
  virtual const std::vector<RemoteMonitor>& monitors() const = 0;
  // Why the session is over (the compositor closed it or left the bus), or nothing while it runs.
  // Reads what the bus has brought; called from any thread.
  virtual std::optional<std::string> ended() = 0;
  // Whether the compositor's monitors have changed (added, removed, moved, resized) since the
  // session started: its streams no longer fit the desktop, and shared_mutter_session() then
  // starts a new session for the new layout. Once true, stays true.
  virtual bool layout_changed() { return false; }

  // Input, sent without waiting for an answer; calls from any thread, delivered in order.
  // x and y are pixels of the stream's own picture.
  virtual void pointer_absolute(const std::string& stream_path, double x, double y) = 0;
  // A move by (dx, dy) pixels from wherever the pointer is; needs no stream.
  virtual void pointer_relative(double dx, double dy) = 0;
  virtual void pointer_button(std::int32_t evdev_button, bool down) = 0;
  // Wheel steps as the compositor counts them: positive is towards the user (scrolling down).
  virtual void pointer_wheel(std::int32_t steps) = 0;
  virtual void keyboard_keycode(std::uint32_t evdev_keycode, bool down) = 0;

  // The PipeWire connection that carries the streams, one per reader: none when they are in this
  // user's own PipeWire daemon (GNOME's interface); the desktop portal opens one per call.
  virtual UniqueFd pipewire_remote() { return {}; }

  // The clipboard through the session. enable_clipboard() first (once is enough); from then on
  // the session reads its bus on a thread of its own, so owner changes are counted and other
  // programs' requests for what this session put on the clipboard are answered at once.
  virtual Result<void> enable_clipboard() { return fail("Pano bu oturumda kullanılamıyor."); }
  virtual SelectionOffer selection() { return {}; }
  // The owner's content in that MIME type: at most max_bytes, none when the owner does not
  // answer within `limit` or the session is over.
  virtual std::optional<std::string> read_selection(const std::string&, std::size_t,
                                                    std::chrono::milliseconds) {
    return std::nullopt;
  }
  // Puts the content (MIME type, bytes) on the clipboard; the owner-change count after it.
  virtual Result<std::uint32_t> set_selection(std::vector<std::pair<std::string, std::string>>) {
    return fail("Pano bu oturumda kullanılamıyor.");
  }

  // The pointer where a stream's cursor metadata showed it (monitor index, stream pixels). The
  // compositor reports it once it has handled the move, so the input thread can wait for that
  // before a button instead of guessing how long a loaded compositor takes.
  // A stream that reports the cursor starts and stops watching; the input thread waits only
  // while one watches.
  void stream_watching(bool starts) {
    {
      std::lock_guard lock(seen_mutex_);
      watching_ += starts ? 1 : -1;
      if (watching_ == 0) seen_.reset();
    }
    seen_changed_.notify_all();
  }
  void pointer_seen(std::size_t monitor, std::int32_t x, std::int32_t y) {
    {
      std::lock_guard lock(seen_mutex_);
      if (watching_ == 0) return;
      seen_ = Seen{monitor, x, y};
    }
    seen_changed_.notify_all();
  }
  // Waits until a stream has shown the pointer within a pixel of (x, y) on that monitor, at most
  // `limit`, or until no stream watches any more. False at once when none watches (no capture
  // runs). A watching stream that has shown no pointer yet is waited for too: the compositor
  // reports none before the session's first moves, and a button sent right after the first move
  // then went nowhere now and then.
  // The monitors as the input should address them: monitors(), with the stream size a reader of
  // the monitor's stream negotiated in place of the expected one.
  std::vector<RemoteMonitor> monitors_as_streamed() {
    std::vector<RemoteMonitor> out = monitors();
    std::lock_guard lock(seen_mutex_);
    for (const auto& [monitor, size] : stream_sizes_) {
      if (monitor >= out.size()) continue;
      out[monitor].stream_width = size.first;
      out[monitor].stream_height = size.second;
    }
    return out;
  }
  // What the capture's reader of a monitor's stream negotiated (its pictures' size).
  void stream_size_seen(std::size_t monitor, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    std::lock_guard lock(seen_mutex_);
    stream_sizes_[monitor] = {width, height};
  }

  bool wait_pointer_seen(std::size_t monitor, double x, double y,
                         std::chrono::milliseconds limit) {
    std::unique_lock lock(seen_mutex_);
    if (watching_ == 0) return false;
    const auto shown = [&] {
      return seen_ && seen_->monitor == monitor && std::abs(seen_->x - x) <= 1.5 &&
             std::abs(seen_->y - y) <= 1.5;
    };
    seen_changed_.wait_for(lock, limit, [&] { return watching_ == 0 || shown(); });
    return watching_ > 0 && shown();
  }

 private:
  struct Seen {
    std::size_t monitor;
    std::int32_t x;
    std::int32_t y;
  };
  std::mutex seen_mutex_;
  std::condition_variable seen_changed_;
  std::optional<Seen> seen_;
  int watching_ = 0;
  std::map<std::size_t, std::pair<std::uint32_t, std::uint32_t>> stream_sizes_;
};

// The running session of this process, or a new one (through the desktop portal where
// portal_session.h says so): remote-desktop session, linked screen cast
// recording every monitor with the cursor as metadata, started, every stream's PipeWire node
// known (waits at most 10 s). The error text says why the screen cannot be shared.
Result<std::shared_ptr<MutterSession>> shared_mutter_session();

}  // namespace bz::masaustu
