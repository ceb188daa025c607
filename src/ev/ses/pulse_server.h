#pragma once
// Which PulseAudio server this computer's sound is on, and a stream opened there. The windowed
// application is a program of the signed-in user and takes libpulse's own choice. The agent is
// root and serves the console session: its sound server (PipeWire's PulseAudio server or
// PulseAudio itself) listens in the session user's runtime folder, which libpulse refuses to
// use for root, and lets in only its own user (or a client with the user's cookie, which root
// lacks). The agent therefore names that server and connects as the user.

#include <pulse/simple.h>

#include <optional>
#include <string>

#include "ortak/console_session.h"
#include "ortak/result.h"

namespace bz::ses {

struct PulseServer {
  std::string address;                 // "unix:…"; empty: libpulse's own choice
  std::optional<ConsoleUser> as_user;  // connect on a thread that is this user
};

// The agent: the server in the console session's runtime folder (the login screen's included),
// as that session's user. Otherwise, when the session has no runtime folder, or when
// PULSE_SERVER names a server, the default.
PulseServer this_session_pulse_server();

// The stream this program plays the technician's microphone on.
inline constexpr const char* MICROPHONE_STREAM_NAME = "teknisyen mikrofonu";

struct PulseStreamSpec {
  pa_stream_direction_t direction = PA_STREAM_PLAYBACK;
  const char* device = nullptr;  // nullptr: the server's default
  const char* stream_name = "";
  pa_sample_spec sample{};
  pa_buffer_attr buffer{};
};

// A pa_simple stream on `server`, or the failure's text (libpulse's, in Turkish where
// pulse_error_text knows it). The caller owns the stream.
Result<pa_simple*> open_pulse_stream(const PulseServer& server, const PulseStreamSpec& spec);

}  // namespace bz::ses
