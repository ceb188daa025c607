#pragma once
// A 1 kHz tone played through the microphone playback on the default sink, captured from that
// sink's monitor by the system audio thread as Opus and decoded again: what the sound tests on a
// real sound server hear. Sound is sent only while another program plays beside the microphone,
// so a second stream plays silence meanwhile; once it ends, the watcher must see the microphone
// alone playing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ev/mikrofon/mic_playback.h"
#include "ev/mikrofon/opus_packet_decoder.h"
#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_capture.h"
#include "ev/ses/playback_activity.h"
#include "ev/ses/system_audio_capture.h"
#include "other_program_stream.h"

namespace bz::testing {

// Plays the tone in 20 ms blocks at the pace it is played and captures `monitor`, for at most
// `limit`; the left channel of up to 0.5 s of decoded sound that carries the tone (decoded
// packets before the tone reached the sink are left out).
inline std::vector<float> tone_round_trip(const std::shared_ptr<mod::SessionWorkerReports>& reports,
                                          ses::AudioCaptureOpener monitor,
                                          std::chrono::seconds limit) {
  using namespace std::chrono_literals;
  auto other = open_other_program_stream(std::chrono::milliseconds(100));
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

  // The other program ends; the microphone goes on, and plays alone.
  other_done = true;
  other_player.join();
  if (other.ok()) other->reset();
  auto watcher = ses::pulse_playback_activity()();
  EXPECT_TRUE(watcher.ok()) << watcher.error();
  bool alone = false;
  for (int i = 0; watcher.ok() && !alone && i < 500; ++i) {
    samples.try_send(tone_block());
    std::this_thread::sleep_for(20ms);
    alone = !(*watcher)->others_playing();
  }
  EXPECT_TRUE(alone) << "the microphone's own stream was counted as another program's sound";
  if (watcher.ok()) {
    EXPECT_TRUE((*watcher)->playing()) << "the microphone's stream was not seen";
  }
  samples.reset();
  player.join();
  return heard;
}

}  // namespace bz::testing
