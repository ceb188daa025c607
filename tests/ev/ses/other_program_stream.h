#pragma once
// Another program's playback stream for the sound tests: the system sound capture sends sound only
// while a program other than the microphone plays.

#include <pulse/simple.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "ev/ses/pulse_server.h"
#include "ortak/result.h"

namespace bz::testing {

struct FreeSimple {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using SimpleStream = std::unique_ptr<pa_simple, FreeSimple>;

// A 48 kHz float stereo playback stream holding `ahead` of sound, on the server the program's own
// streams go to.
inline Result<SimpleStream> open_other_program_stream(std::chrono::milliseconds ahead) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.channels = 2;
  spec.rate = 48000;
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(48 * ahead.count() * 2 * sizeof(float));
  auto stream =
      ses::open_pulse_stream(ses::this_session_pulse_server(), {.direction = PA_STREAM_PLAYBACK,
                                                                .stream_name = "başka program",
                                                                .sample = spec,
                                                                .buffer = attr});
  if (!stream.ok()) return fail(stream.error());
  return SimpleStream(*stream);
}

}  // namespace bz::testing
