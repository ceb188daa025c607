#pragma once
// `control_channel_server`: serves one "giris" channel of the technician. It starts the channel's
// input thread, then reads the channel's messages one at a time: its own messages (picture
// quality, screen choice, chat, clipboard, drawing, microphone and recording state, blanking,
// locking, Ctrl+Alt+Del, restart) are recognised by the exact start of the payload, parsed once
// and carried out, with their replies sent on the same channel before the next message is read;
// every other payload goes unchanged to the input thread. It ends when the channel closes, which
// drops the input channel's sending end and so ends the input thread. Meanwhile the connection
// reaches the input thread through `held_input`.
//
// The user's switches are read as each message is sorted: with the clipboard off, clipboard
// messages are dropped; with input off, input events, "sas" and "yeniden" are dropped and
// "kilitle" is refused with a reply. The session is seen only through kanal::ControlSession.

#include <asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ev/baglanti/connection_settings.h"
#include "ev/baglanti/held_input.h"
#include "ev/cizim/drawing_channel.h"
#include "ev/denetim/control_tools.h"
#include "ev/kanal/control_session.h"
#include "ev/kanal/data_channel.h"
#include "ortak/locked.h"

namespace bz::denetim {

inline constexpr std::string_view TEXT_INPUT_SWITCHED_OFF = "Karşı taraf fare ve klavyeyi kapattı.";

// The values of the connection the channel belongs to, which it shares with the capture thread,
// the system sound, the clipboard watcher and the drawing overlay (one writer per value).
struct ConnectionValues {
  std::shared_ptr<baglanti::ConnectionSettings> settings;
  std::shared_ptr<std::atomic<bool>> audio_enabled;
  // The open drawing overlay's channel; lock order: this slot before the session's status.
  std::shared_ptr<Locked<std::optional<cizim::DrawingSender>>> drawing_slot;
  // The last clipboard text received from the technician.
  std::shared_ptr<Locked<std::optional<std::string>>> received_clipboard_text;
  // Where the channel's input thread is added, to let go of what the technician holds once the
  // connection takes the link as lost; null: only at the channel's end.
  std::shared_ptr<baglanti::HeldInputs> held_input;
};

asio::awaitable<void> control_channel_server(std::shared_ptr<kanal::DataChannel> channel,
                                             std::shared_ptr<kanal::ControlSession> session,
                                             ConnectionValues connection, ControlTools tools);

}  // namespace bz::denetim
