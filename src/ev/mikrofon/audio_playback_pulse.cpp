// PulseAudio backend of the microphone's output: a playback stream on the default sink with a
// 100 ms buffer. A write waits until the server has asked for that much; the stream's latency
// (what is queued and not yet heard) only says when a write will be heard. It is not a fill
// level to hold writes back by: the client's figure is interpolated and can stay high for a
// while after the stream ran dry.
//
// The server starts the stream, and starts it again after it ran dry, once one 10 ms block is
// queued (the jitter queue has already gathered its start level). With libpulse's default, the
// whole buffer, it held a short sound back until more came, and on a starved machine, where the
// stream runs dry every few blocks, each restart waited for a different amount: the moment a
// write is heard kept jumping, and the echo canceller, which lines the played sound up by that
// moment, lost it again and again (the voice in the median 100 ms only 21 to 24 dB down instead
// of 27).

#include <pulse/simple.h>

#include "ev/mikrofon/audio_playback.h"
#include "ev/ses/pulse_error.h"
#include "ev/ses/pulse_server.h"

namespace bz::mikrofon {

namespace {

constexpr std::uint32_t RATE = 48000;
constexpr std::size_t BUFFER_FRAMES = RATE / 10;  // 100 ms
constexpr std::size_t START_FRAMES = RATE / 100;  // 10 ms
constexpr std::size_t BYTES_PER_FRAME = 2 * sizeof(float);

struct FreeSimple {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};

class PulsePlayback final : public PlaybackStream {
 public:
  explicit PulsePlayback(pa_simple* stream) : stream_(stream) {}

  Result<PlaybackRoom> room() override {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_.get(), &error);
    if (latency == static_cast<pa_usec_t>(-1)) return fail(ses::pulse_error_text(error));
    return PlaybackRoom{.queued = std::chrono::microseconds(latency)};
  }

  Result<void> write(std::span<const float> samples) override {
    int error = 0;
    if (pa_simple_write(stream_.get(), samples.data(), samples.size_bytes(), &error) < 0) {
      return fail(ses::pulse_error_text(error));
    }
    return {};
  }

 private:
  std::unique_ptr<pa_simple, FreeSimple> stream_;
};

}  // namespace

PlaybackOpener pulse_default_sink() {
  return []() -> Result<std::unique_ptr<PlaybackStream>> {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.channels = 2;
    spec.rate = RATE;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(BUFFER_FRAMES * BYTES_PER_FRAME);
    attr.prebuf = static_cast<std::uint32_t>(START_FRAMES * BYTES_PER_FRAME);
    attr.minreq = static_cast<std::uint32_t>(-1);
    const auto stream = ses::open_pulse_stream(ses::this_session_pulse_server(),
                                               {.direction = PA_STREAM_PLAYBACK,
                                                .device = nullptr,
                                                .stream_name = ses::MICROPHONE_STREAM_NAME,
                                                .sample = spec,
                                                .buffer = attr});
    if (!stream) return fail(stream.error());
    return std::unique_ptr<PlaybackStream>(std::make_unique<PulsePlayback>(*stream));
  };
}

}  // namespace bz::mikrofon
