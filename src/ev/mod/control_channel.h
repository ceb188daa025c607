#pragma once
// `control_channel_dispatcher`: serves one "giris" channel of the technician. It starts the
// channel's input thread, then reads the channel's messages one at a time: its own messages
// (picture quality, screen choice, chat, clipboard, drawing, microphone and recording state,
// blanking, locking, Ctrl+Alt+Del, restart) are recognised by the exact start of the payload and
// carried out, with their replies sent on the same channel before the next message is read; every
// other payload goes unchanged to the input thread. It ends when the channel closes, which drops
// the input channel's sending end and so ends the input thread.
//
// The user's switches are read as each message is sorted: with the clipboard off, clipboard
// messages are dropped; with input off, input events, "sas" and "yeniden" are dropped and
// "kilitle" is refused with a reply.

#include <asio/awaitable.hpp>

#include <memory>
#include <string_view>

#include "ev/mod/control_tools.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/peer_events.h"
#include "ev/mod/peer_link_state.h"

namespace bz::mod {

inline constexpr std::string_view TEXT_INPUT_SWITCHED_OFF = "Karşı taraf fare ve klavyeyi kapattı.";

asio::awaitable<void> control_channel_dispatcher(std::shared_ptr<DataChannel> channel,
                                                 std::shared_ptr<PeerLinkState> link,
                                                 ControlTools tools);

// The "giris" route of the peer event handler, serving each channel with these tools.
ChannelRoutes::ChannelTask control_channel_route(ControlTools tools);

}  // namespace bz::mod
