#include <unistd.h>

#include <cstdlib>

#include "ev/ses/pulse_error.h"
#include "ev/ses/pulse_server.h"
#include "ortak/process_mode.h"
#include "ortak/user_thread.h"

namespace bz::ses {

PulseServer this_session_pulse_server() {
  // A server named in the environment is kept: the service gives the agent none, so only a
  // test set-up or a person starting the agent by hand names one.
  const char* named = std::getenv("PULSE_SERVER");
  if (!agent_mode() || (named && *named)) return {};
  auto session = console_seat_session();
  if (!session || session->runtime_dir.empty()) return {};
  PulseServer server;
  // Where both servers put their socket; named even before it exists, so that a server still
  // starting is a failure the capture retries, not a connection to somewhere else.
  server.address = "unix:" + session->runtime_dir + "/pulse/native";
  if (session->uid != ::geteuid()) server.as_user = std::move(session);
  return server;
}

Result<pa_simple*> open_pulse_stream(const PulseServer& server, const PulseStreamSpec& spec) {
  const char* address = server.address.empty() ? nullptr : server.address.c_str();
  pa_simple* stream = nullptr;
  int error = 0;
  auto open = [&] {
    stream = pa_simple_new(address, "Brisundal Duzu", spec.direction, spec.device, spec.stream_name,
                           &spec.sample, nullptr, &spec.buffer, &error);
  };
  if (server.as_user) {
    // libpulse's own thread starts here too and keeps the user's identity; the server knows
    // the connection as the user's from its handshake on.
    const auto ran = run_as_user_thread(*server.as_user, open);
    if (!ran) return fail(ran.error());
  } else {
    open();
  }
  if (!stream) return fail(pulse_error_text(error));
  return stream;
}

}  // namespace bz::ses
