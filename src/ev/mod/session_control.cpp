#include "ev/mod/session_control.h"

#include "ev/mod/chat.h"
#include "ev/mod/clipboard_report_session.h"
#include "ev/mod/screen_blanking.h"
#include "ev/mod/status_setters.h"

namespace bz::mod {

bool SessionControl::input_switched_off() { return session_->input_disabled.load() != 0; }

bool SessionControl::clipboard_switched_off() {
  return session_->clipboard_disabled.load() != 0;
}

void SessionControl::chat_received(std::string_view text) { add_incoming_chat(*session_, text); }

void SessionControl::drawing_shown(bool shown) { set_drawing_flag(*session_, shown); }

void SessionControl::microphone_switched(bool on) { set_microphone_flag(*session_, on); }

void SessionControl::recording_switched(bool on) { set_recording_flag(*session_, on); }

void SessionControl::lock_after_session_chosen(std::uint8_t mode) {
  session_->lock_after_session.store(mode);
}

asio::awaitable<Json> SessionControl::switch_blanking(bool on) {
  return set_screen_blanking(session_, on, services_);
}

std::shared_ptr<pano::ClipboardReport> SessionControl::clipboard_report() {
  return std::make_shared<SessionClipboardReport>(session_);
}

}  // namespace bz::mod
