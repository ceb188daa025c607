#pragma once
// What the input thread does with each raw "giris" payload, free of threads and platform: it keeps
// itself on the input desktop, admits at most 400 events per one-second window (and past them the
// release of a key or button still held, which is never dropped) and payloads of at most 256
// bytes, parses the four input messages and hands each event to a sink. Everything it refuses is
// dropped silently, never delayed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ev/baglanti/connection_settings.h"
#include "ev/giris/input_events.h"
#include "ev/giris/input_sink.h"
#include "ev/masaustu/input_desktop.h"
#include "ortak/clock.h"

namespace bz::giris {

inline constexpr std::size_t MAX_INPUT_PAYLOAD_BYTES = 256;
inline constexpr std::uint32_t MAX_EVENTS_PER_WINDOW = 400;
inline constexpr std::chrono::seconds RATE_WINDOW{1};
// The input desktop is looked at again on the first payload after this (strictly longer) span;
// an idle thread does not poll.
inline constexpr std::chrono::milliseconds DESKTOP_CHECK_INTERVAL{250};
// A key other than a modifier is let go once this long has passed since its last press.
inline constexpr std::chrono::milliseconds EARLY_RELEASE_AFTER{400};

// Shift, Ctrl, Alt, AltGr and the Windows keys, left and right.
bool is_modifier(ScanCode key);

// Lives on the input thread and is used from it alone. The sink, the desktop and the clock are
// borrowed and must outlive it.
class InputInjection final {
 public:
  // Switches to the input desktop and opens the first rate window.
  InputInjection(InputSink& sink, masaustu::InputDesktop& desktop,
                 std::shared_ptr<baglanti::SharedCaptureArea> area, const Clock& clock);
  InputInjection(const InputInjection&) = delete;
  InputInjection& operator=(const InputInjection&) = delete;

  void handle(std::string_view payload);

  // When the next held key is due to be let go; nothing while no such key is held. The thread
  // waits for its next payload until then at most and then calls `release_due`.
  std::optional<Instant> next_release() const;
  // Lets go of every key whose time has come (also done first by `handle`).
  void release_due();

  // Lets go of every key and button that is still down, so that nothing stays pressed on this
  // computer once the technician is gone. Called when the channel ends, and when the connection
  // takes the technician's link as lost.
  void release_held();

  // The name of the desktop the thread last switched to.
  const std::optional<std::string>& desktop_name() const { return desktop_name_; }

 private:
  void check_desktop(Instant now);
  void release_due(Instant now);
  // False when the event is the technician's late release of a key let go here already.
  bool note_held(const InputEvent& event, Instant now);
  bool holds_anything() const { return !held_keys_.empty() || !held_buttons_.empty(); }
  // The event lets go of a key or button that is down.
  bool releases_held(const InputEvent& event) const;

  InputSink& sink_;
  masaustu::InputDesktop& desktop_;
  std::shared_ptr<baglanti::SharedCaptureArea> area_;
  const Clock& clock_;
  std::optional<std::string> desktop_name_;
  Instant last_desktop_check_;
  Instant window_start_;
  std::uint32_t injected_ = 0;
  std::set<ScanCode> held_keys_;
  // Held keys other than modifiers, with the instant each is let go.
  std::map<ScanCode, Instant> release_at_;
  // Keys let go here and not pressed since: their release from the technician is not sent.
  std::set<ScanCode> released_here_;
  std::set<MouseButton> held_buttons_;
};

}  // namespace bz::giris
