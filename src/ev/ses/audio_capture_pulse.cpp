// PulseAudio backend of the system sound source: a record stream on the monitor of the default
// sink, read in 10 ms blocks (the blocking read paces the thread's polls).

#include <pulse/error.h>
#include <pulse/simple.h>

#include "ev/ses/audio_capture.h"
#include "ev/ses/pulse_error.h"
#include "ev/ses/pulse_server.h"

namespace bz::ses {

namespace {

struct FreeSimple {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};

class PulseMonitorCapture final : public AudioCapture {
 public:
  PulseMonitorCapture(pa_simple* stream, SourceFormat format) : stream_(stream), format_(format) {}

  SourceFormat format() const override { return format_; }
  // A PulseAudio client cannot ask the server to leave its own streams out of a monitor.
  bool excludes_own_output() const override { return false; }

  Result<std::optional<AudioChunk>> read() override {
    AudioChunk chunk;
    chunk.frames = format_.rate / 100;
    chunk.data.resize(chunk.frames * format_.bytes_per_frame());
    int error = 0;
    if (pa_simple_read(stream_.get(), chunk.data.data(), chunk.data.size(), &error) < 0) {
      return fail(pulse_error_text(error));
    }
    // The read returns once the block is complete, so its first frame was played at least its
    // own length ago. PulseAudio's reported latency of a monitor stream is an interpolation
    // that was seen to run down from 645 ms to 0 over half a second, so it is not used: the
    // time line keeps the earliest of these estimates, which a late wake-up cannot spoil.
    chunk.played_at = std::chrono::steady_clock::now() -
                      std::chrono::microseconds(chunk.frames * 1'000'000 / format_.rate);
    return std::optional<AudioChunk>(std::move(chunk));
  }

 private:
  std::unique_ptr<pa_simple, FreeSimple> stream_;
  SourceFormat format_;
};

}  // namespace

AudioCaptureOpener pulse_default_monitor(SourceFormat format) {
  return [format]() -> Result<std::unique_ptr<AudioCapture>> {
    if (format.channels == 0 || format.rate == 0) return fail("desteklenmeyen ses biçimi");
    pa_sample_spec spec{};
    spec.format = format.kind == SampleKind::FLOAT32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
    spec.channels = static_cast<std::uint8_t>(format.channels);
    spec.rate = format.rate;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(format.rate / 100 * format.bytes_per_frame());
    const auto stream = open_pulse_stream(this_session_pulse_server(),
                                          {.direction = PA_STREAM_RECORD,
                                           .device = "@DEFAULT_MONITOR@",
                                           .stream_name = "sistem sesi",
                                           .sample = spec,
                                           .buffer = attr});
    if (!stream) return fail(stream.error());
    return std::unique_ptr<AudioCapture>(std::make_unique<PulseMonitorCapture>(*stream, format));
  };
}

}  // namespace bz::ses
