// The input sink of a Wayland session: the Notify* calls of the shared remote-desktop session,
// through its input face (remote_input.h). The compositor injects them as its own virtual
// devices, so they reach native and XWayland windows alike; keys go by evdev code and the
// session's keymap applies, as on X11.
// The compositor finds the window under a moved pointer only on its next frame: a button sent at
// once after a move went to the window the pointer had left (measured on mutter 43: presses 1–4 ms
// after the move were lost three times in four, none at 10 ms or more). So a button or wheel event
// that follows a move closely waits until POINTER_SETTLE has passed since the move, and, while a
// screen-cast stream runs, until the stream's cursor shows the pointer where it was moved (at
// most POINTER_ECHO_LIMIT): a loaded compositor was seen to take longer than the settle time, and
// the press went nowhere.
// The first button or wheel event in a session (the sink's first, and the first after it moved to
// the session of a new monitor layout) sends its move once more after that wait, and waits again:
// after the monitors changed, a press following the first move was lost about once in six runs
// on a loaded machine even when the stream had shown the pointer there, and the window only saw
// the pointer arrive; with the move sent again none was lost in 24 runs.
// A button or wheel event that comes before any move in a session (a click where the pointer
// already is) is preceded by a move of nothing, twice with the settle time after each: the
// session's pointer has no window under it until it has moved, and such a press went nowhere
// (29 of 30 in new sessions).
// On a desktop whose seat has no pointer of its own (no mouse; the headless compositor of the
// tests), the session's first move brings the seat its pointer, and the compositor offers it to
// its clients only on its next frame; each client then asks for its pointer, and whatever input
// the compositor handles before that request goes to nobody. A loaded compositor handled the
// press first (the window then saw the pointer arrive but no press: 10 of 30 first clicks lost).
// So the first button or wheel event of a session also waits until the seat offers a pointer and
// the compositor has answered a request sent after that offer (wayland_seat.h), and the move is
// sent again after it, so that the compositor finds the window under the pointer anew.
// A window slow to ask for its pointer (a loaded machine) could still miss a click that came at
// once, so the sink brings the seat its pointer as it opens, when a session starts: the
// technician's first click comes a picture later, long after every window has its pointer.

#include <memory>
#include <utility>

#include "ev/giris/input_sink.h"
#include "ev/giris/mutter_events.h"
#include "ev/masaustu/remote_input.h"
#include "ev/masaustu/wayland_seat.h"
#include "ortak/clock.h"

namespace bz::giris {
namespace {

using namespace std::chrono_literals;

// Two frames at 60 Hz and some room.
constexpr Duration POINTER_SETTLE = 40ms;
constexpr std::chrono::milliseconds POINTER_ECHO_LIMIT = 500ms;
// How long the first click of a session waits for the seat to offer its pointer.
constexpr std::chrono::milliseconds SEAT_POINTER_LIMIT = 3s;

class MutterSink final : public InputSink {
 public:
  MutterSink(masaustu::RemoteInputSource source, std::shared_ptr<masaustu::RemoteInput> session)
      : source_(std::move(source)), session_(std::move(session)) {
    session_->pointer_relative(0, 0);
    masaustu::wait_seat_pointer(SEAT_POINTER_LIMIT);
  }

  void inject(const InputEvent& event) override {
    // After the monitors changed, input goes to the session of the new layout, the one the
    // capture uses.
    if (session_->layout_changed()) {
      if (auto fresh = source_()) {
        session_ = std::move(*fresh);
        moved_ = false;
        pressed_in_session_ = false;
        moved_in_session_ = false;
      }
    }
    const auto monitors = session_->monitors_as_streamed();
    const auto call = mutter_call(event, monitors);
    if (!call) return;
    if (const auto* p = std::get_if<MutterPointer>(&*call)) {
      session_->pointer_absolute(monitors[p->monitor].stream_path, p->x, p->y);
      moved_to_ = *p;
      moved_at_ = clock_.now();
      moved_ = true;
      moved_in_session_ = true;
    } else if (const auto* b = std::get_if<MutterButton>(&*call)) {
      settle();
      session_->pointer_button(b->evdev, b->down);
    } else if (const auto* w = std::get_if<MutterWheel>(&*call)) {
      settle();
      session_->pointer_wheel(w->steps);
    } else if (const auto* k = std::get_if<MutterKey>(&*call)) {
      session_->keyboard_keycode(k->evdev, k->down);
    }
  }

 private:
  void settle() {
    if (!moved_in_session_) {
      // Twice, as the first move of a session is sent twice below; the seat's pointer is awaited
      // between the two.
      moved_in_session_ = true;
      pressed_in_session_ = true;
      session_->pointer_relative(0, 0);
      clock_.sleep_for(POINTER_SETTLE);
      masaustu::wait_seat_pointer(SEAT_POINTER_LIMIT);
      session_->pointer_relative(0, 0);
      clock_.sleep_for(POINTER_SETTLE);
      return;
    }
    if (!moved_) return;
    moved_ = false;
    wait_for_move();
    if (pressed_in_session_) return;
    pressed_in_session_ = true;
    const auto& monitors = session_->monitors();
    if (moved_to_.monitor >= monitors.size()) return;
    masaustu::wait_seat_pointer(SEAT_POINTER_LIMIT);
    session_->pointer_absolute(monitors[moved_to_.monitor].stream_path, moved_to_.x, moved_to_.y);
    moved_at_ = clock_.now();
    wait_for_move();
  }

  void wait_for_move() {
    const Duration since = clock_.now() - moved_at_;
    if (since < POINTER_SETTLE) clock_.sleep_for(POINTER_SETTLE - since);
    session_->wait_pointer_seen(moved_to_.monitor, moved_to_.x, moved_to_.y, POINTER_ECHO_LIMIT);
  }

  masaustu::RemoteInputSource source_;
  std::shared_ptr<masaustu::RemoteInput> session_;
  const Clock& clock_ = program_clock();
  MutterPointer moved_to_;
  Instant moved_at_{};
  bool moved_ = false;  // no button or wheel event since the last move
  bool pressed_in_session_ = false;  // a button or wheel event has followed a move in this session
  bool moved_in_session_ = false;    // the pointer has been moved in this session
};

}  // namespace

Result<std::unique_ptr<InputSink>> open_mutter_input_sink(masaustu::RemoteInputSource source) {
  auto session = source();
  if (!session) return Error{session.error()};
  return std::unique_ptr<InputSink>(
      std::make_unique<MutterSink>(std::move(source), std::move(*session)));
}

}  // namespace bz::giris
