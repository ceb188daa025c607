#pragma once
// The texts of the host's own messages to the technician on the control channel "giris": JSON,
// compact, keys in ascending byte order.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ev/cekirdek/capture_types.h"

namespace bz::mod {

// {"g","s","t":"imlec","x","y"}: each coordinate widened to a 64-bit float and written in the
// shortest form that reads back as that value, ".0" on whole numbers, null when not finite.
std::string cursor_message(const cekirdek::CursorState& cursor);

struct Capabilities {
  bool agent = false;                // "vurire"
  bool device_request_mode = false;  // "karart", "komut", "bitince_kilit"
  bool printer = false;              // "yazici" (only ever true in agent mode)
  // "karart_yok": why blanking, offered in unattended sessions, cannot work in this session; the
  // technician's page shows the item disabled with this text.
  std::optional<std::string> blanking_unavailable;
};

// {"bitince_kilit",…,"t":"bilgi",…,"yazici"}: what this host offers the technician.
std::string capabilities_message(const Capabilities& capabilities);

// {"m","t":"sohbet"}
std::string chat_line_message(std::string_view line);

// {"ileti","t":"bitti"}: the host ends the connection for this reason.
std::string end_message(std::string_view reason);

// {"giris","pano","t":"izinler"}
std::string permissions_message(bool input_disabled, bool clipboard_disabled);

// The largest message every technician takes on a data channel: 65,536 bytes is what an end that
// names no a=max-message-size takes, and messages on "giris" are kept to it whatever was offered.
inline constexpr std::size_t MAX_CHANNEL_MESSAGE = 65536;

// {"m","t":"pano"}; a text whose message would be larger than MAX_CHANNEL_MESSAGE is cut at a
// character boundary so that it fits (a larger message would not be delivered at all).
std::string clipboard_text_message(std::string_view text);

}  // namespace bz::mod
