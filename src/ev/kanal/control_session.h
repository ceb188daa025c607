#pragma once
// What the control channel ("giris") may know of the session it serves and say to it, and nothing
// more: the host user's two switches (input and clipboard), the technician's chat lines, the
// drawing, microphone and recording flags the host user sees, the lock chosen for the session's
// end, the blanking window (whose running flag the session keeps, as the session's end closes it)
// and the session's side of the clipboard's reports. The session implements it once; the control
// channel's tests may give a fake.
//
// Threads: any thread of the run time; only switch_blanking waits, and no call may be made
// holding a lock of the session.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string_view>

#include "ortak/json.h"

namespace bz::pano {
class ClipboardReport;
}

namespace bz::kanal {

// What happens to the computer's lock when the session ends ("bitince_kilit").
inline constexpr std::uint8_t LOCK_AUTOMATIC = 0;  // "otomatik"
inline constexpr std::uint8_t LOCK_ALWAYS = 1;     // "her"
inline constexpr std::uint8_t LOCK_NEVER = 2;      // "yok"

class ControlSession {
 public:
  virtual ~ControlSession() = default;

  // The host user has switched the technician's mouse and keyboard off.
  virtual bool input_switched_off() = 0;
  // The host user has switched the shared clipboard off.
  virtual bool clipboard_switched_off() = 0;

  // A chat line from the technician, as its "m" arrived.
  virtual void chat_received(std::string_view text) = 0;
  // Whether the drawing overlay's channel exists; called under the connection's drawing slot.
  virtual void drawing_shown(bool shown) = 0;
  virtual void microphone_switched(bool on) = 0;
  virtual void recording_switched(bool on) = 0;
  // One of the LOCK_… values above.
  virtual void lock_after_session_chosen(std::uint8_t mode) = 0;

  // Switches the blanking window on or off and gives the "karart" reply to send.
  virtual asio::awaitable<Json> switch_blanking(bool on) = 0;

  // Where the clipboard reports the files it put there for the technician.
  virtual std::shared_ptr<pano::ClipboardReport> clipboard_report() = 0;
};

}  // namespace bz::kanal
