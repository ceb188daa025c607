#pragma once
// Whether an X server of this machine answers at a display with a cookie, asked with the X
// protocol's own connection setup and a time limit. xcb_connect waits for ever on a server that
// takes the connection and never replies, and the agent asks from its request loop, which must
// not stop for one frozen desktop.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace bz::ajan {

enum class XServerAnswer {
  ACCEPTED,   // the setup succeeded
  REFUSED,    // the server answered but did not let us in (cookie, access control) or hung up
  NO_SERVER,  // nothing listens at the display's socket, or the name is not ":N[.S]"
  SILENT,     // it took the connection but gave no answer within the limit
};

// Connects to the display's socket (the abstract name first, as xcb does, then the file in
// /tmp/.X11-unix) and sends a setup request carrying `cookie` as MIT-MAGIC-COOKIE-1 (no
// authorisation when none); waits at most `limit` for the first byte of the answer.
XServerAnswer ask_x_server(std::string_view display, const std::optional<std::string>& cookie,
                           std::chrono::milliseconds limit);

// The setup request itself: little-endian, protocol 11.0, the authorisation's name and data each
// padded to four bytes.
std::string x_setup_request(const std::optional<std::string>& cookie);

}  // namespace bz::ajan
