#pragma once
// A 1 kHz tone played through the microphone playback on the default sink, captured from that
// sink's monitor by the system audio thread as Opus and decoded again: what the sound tests on a
// real sound server hear. The capture opens only while another program plays, so a second stream
// plays silence meanwhile; once it ends, the watcher must see nothing playing although the
// microphone still does.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include "ev/mikrofon/mic_playback.h"
#include "ev/mikrofon/opus_packet_decoder.h"
#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_capture.h"
#include "ev/ses/playback_activity.h"
#include "ev/ses/pulse_server.h"
#include "ev/ses/system_audio_capture.h"

namespace bz::testing {

struct FreeSimple {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using SimpleStream = std::unique_ptr<pa_simple, FreeSimple>;

// Another program's playback stream (48 kHz float stereo, 100 ms ahead), on the server the
// program's own streams go to.
inline Result<SimpleStream> open_other_program_stream() {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.channels = 2;
  spec.rate = 48000;
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = 9600 * sizeof(float);
  auto stream =
      ses::open_pulse_stream(ses::this_session_pulse_server(), {.direction = PA_STREAM_PLAYBACK,
                                                                .stream_name = "başka program",
                                                                .sample = spec,
                                                                .buffer = attr});
  if (!stream.ok()) return fail(stream.error());
  return SimpleStream(*stream);
}

// Plays the tone in 20 ms blocks at the pace it is played and captures `monitor`, for at most
// `limit`; the left channel of up to 0.5 s of decoded sound that carries the tone (decoded
// packets before the tone reached the sink are left out).
inline std::vector<float> tone_round_trip(const std::shared_ptr<mod::SessionWorkerReports>& reports,
                                          ses::AudioCaptureOpener monitor,
                                          std::chrono::seconds limit) {
  using namespace std::chrono_literals;
  auto other = open_other_program_stream();
  EXPECT_TRUE(other.ok()) << other.error();
  std::atomic<bool> other_done{!other.ok()};
  std::thread other_player([&] {
    const std::vector<float> silence(960, 0.0f);
    int error = 0;
    while (!other_done && pa_simple_write(other->get(), silence.data(),
                                          silence.size() * sizeof(float), &error) == 0) {
    }
  });
  auto [samples, samples_in] = mikrofon::make_sample_channel();
  std::thread player(mikrofon::mic_playback_thread, std::move(samples_in), reports,
                     mikrofon::pulse_default_sink(), nullptr);
  std::atomic<bool> stop{false}, enabled{true};
  auto [packets, packets_in] = ses::make_audio_packet_queue();
  std::thread capture([&, packets = std::move(packets)]() mutable {
    // With the program's playback watcher: the capture opens once the tone's stream plays.
    ses::run_system_audio_capture(std::move(packets), stop, enabled, *reports, std::move(monitor),
                                  {}, {}, ses::pulse_playback_activity());
  });

  auto decoder = mikrofon::OpusPacketDecoder::create();
  EXPECT_TRUE(decoder.ok());
  std::vector<float> heard;
  std::size_t n = 0;
  auto tone_block = [&] {
    std::vector<float> block(1920);
    for (std::size_t i = 0; i < 960; ++i, ++n) {
      block[2 * i] = block[2 * i + 1] =
          0.5f * static_cast<float>(
                     std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0));
    }
    return block;
  };
  const auto until = std::chrono::steady_clock::now() + limit;
  while (heard.size() < 24000 && std::chrono::steady_clock::now() < until) {
    samples.try_send(tone_block());
    std::this_thread::sleep_for(20ms);
    while (auto packet = packets_in.try_take()) {
      auto decoded = decoder->decode(*packet);
      if (!decoded) continue;
      float peak = 0;
      for (float v : *decoded) peak = std::max(peak, std::fabs(v));
      if (peak < 0.1f) continue;  // before the tone reached the sink
      for (std::size_t i = 0; i < decoded->size(); i += 2) heard.push_back((*decoded)[i]);
    }
  }
  stop = true;
  capture.join();

  // The other program ends; the microphone goes on, and does not count as playing.
  other_done = true;
  other_player.join();
  if (other.ok()) other->reset();
  auto watcher = ses::pulse_playback_activity()();
  EXPECT_TRUE(watcher.ok()) << watcher.error();
  bool quiet = false;
  for (int i = 0; watcher.ok() && !quiet && i < 500; ++i) {
    samples.try_send(tone_block());
    std::this_thread::sleep_for(20ms);
    quiet = !(*watcher)->playing();
  }
  EXPECT_TRUE(quiet) << "the microphone's own stream was counted as another program's sound";
  samples.reset();
  player.join();
  return heard;
}

}  // namespace bz::testing
