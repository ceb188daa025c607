#pragma once
// The technician's input on this computer: the control channel hands each raw "giris" payload to
// `input_channel`, and one `input_injector` thread per channel parses and injects it on the
// current input desktop. The channel is bounded: a stalled injector makes the dispatcher drop
// payloads (as the rate rule does) instead of growing memory.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ev/cekirdek/capture_handles.h"

namespace bz::giris {

// Payloads waiting for the injector at most; more are dropped, never delayed.
inline constexpr std::size_t INPUT_CHANNEL_CAPACITY = 1024;

namespace detail {
struct InputChannelState;
}

// The dispatcher's end; only one exists. Dropping it disconnects the channel, which ends the
// injector once it has taken what is buffered.
class InputSender final {
 public:
  explicit InputSender(std::shared_ptr<detail::InputChannelState> state);
  InputSender(InputSender&&) noexcept;
  InputSender& operator=(InputSender&&) = delete;
  ~InputSender();
  // Never blocks. False when the payload was dropped: the channel is full or the injector is gone.
  bool try_send(std::string payload);

 private:
  std::shared_ptr<detail::InputChannelState> state_;
};

// The injector's end.
class InputReceiver final {
 public:
  explicit InputReceiver(std::shared_ptr<detail::InputChannelState> state);
  InputReceiver(InputReceiver&&) noexcept;
  InputReceiver& operator=(InputReceiver&&) = delete;
  ~InputReceiver();
  // Waits for the next payload; nothing once the sender is gone and the buffer is empty.
  std::optional<std::string> receive();

 private:
  std::shared_ptr<detail::InputChannelState> state_;
};

std::pair<InputSender, InputReceiver> make_input_channel(
    std::size_t capacity = INPUT_CHANNEL_CAPACITY);

// Thread body: injects what arrives until the channel is disconnected.
void input_injector(InputReceiver payloads, std::shared_ptr<cekirdek::SharedCaptureArea> area);

// Starts `input_injector` on a detached thread of its own; a thread that cannot be started is a
// fatal fault.
void start_input_injector(InputReceiver payloads,
                          std::shared_ptr<cekirdek::SharedCaptureArea> area);

}  // namespace bz::giris
