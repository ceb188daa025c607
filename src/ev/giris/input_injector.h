#pragma once
// The technician's input on this computer: the control channel hands each raw "giris" payload to
// `input_channel`, and one `input_injector` thread per channel parses and injects it on the
// current input desktop. The channel is bounded: a stalled injector makes the dispatcher drop
// payloads (as the rate rule does) instead of growing memory.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ev/baglanti/connection_settings.h"
#include "ev/giris/input_sink.h"
#include "ortak/clock.h"
#include "ortak/thread_channel.h"

namespace bz::giris {

// Payloads waiting for the injector at most; more are dropped, never delayed.
inline constexpr std::size_t INPUT_CHANNEL_CAPACITY = 1024;

// The one item of the channel that is not the technician's: the host's word to let go now of every
// key and button the technician holds (InputPost). It is the empty text, which is no input message;
// InputPost never forwards an empty payload, so only the host says it.
inline constexpr std::string_view LET_GO_OF_HELD{};

// The dispatcher's end (only one exists; dropping it disconnects the channel, which ends the
// injector once it has taken what is buffered) and the injector's end.
using InputSender = ThreadChannelSender<std::string>;
using InputReceiver = ThreadChannelReceiver<std::string>;

inline std::pair<InputSender, InputReceiver> make_input_channel(
    std::size_t capacity = INPUT_CHANNEL_CAPACITY) {
  return make_thread_channel<std::string>(capacity);
}

class InputInjection;

// The thread's loop: hands each payload to `injection` (and lets go of what is held at
// LET_GO_OF_HELD) until the channel is disconnected, and while a held key waits to be let go it
// waits for the next payload only until then, so the key is let go on time without any payload.
// `clock` is the one `injection` reads.
void run_input_injection(InputReceiver& payloads, InputInjection& injection, const Clock& clock);

// Thread body: injects what arrives through the sink `open_sink` gives until the channel is
// disconnected.
void input_injector(InputReceiver payloads, std::shared_ptr<baglanti::SharedCaptureArea> area,
                    InputSinkOpener open_sink);

// Starts `input_injector` on a detached thread of its own; a thread that cannot be started is a
// fatal fault.
void start_input_injector(InputReceiver payloads, std::shared_ptr<baglanti::SharedCaptureArea> area,
                          InputSinkOpener open_sink);

}  // namespace bz::giris
