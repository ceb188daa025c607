// The PulseAudio backends against a private server with a null sink (scripts/with-pulse.sh): a
// 1 kHz tone played through the microphone playback reaches the sink, and the system audio thread
// captures it from the sink's monitor as Opus packets that decode back to 1 kHz.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include "ev/mikrofon/mic_playback.h"
#include "ev/mikrofon/opus_packet_decoder.h"
#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_levels.h"
#include "ev/ses/system_audio_capture.h"
#include "tone_power.h"

namespace bz {
namespace {

using namespace std::chrono_literals;

using testing::power_at;

// Plays a 1 kHz tone on the default sink through the microphone playback and captures the
// monitor in `format`; gives the left channel of 0.5 s of decoded sound that carries the tone.
std::vector<float> tone_round_trip(ses::SourceFormat format) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  auto reports = std::make_shared<mod::SessionWorkerReports>(session);
  ses::take_audio_peak_level();

  auto [samples, samples_in] = mikrofon::make_sample_channel();
  std::thread player(mikrofon::mic_playback_thread, std::move(samples_in), reports,
                     mikrofon::pulse_default_sink(), nullptr);
  std::atomic<bool> stop{false}, enabled{true};
  auto [packets, packets_in] = ses::make_audio_packet_queue();
  std::thread capture([&, packets = std::move(packets)]() mutable {
    ses::run_system_audio_capture(std::move(packets), stop, enabled, *reports,
                                  ses::pulse_default_monitor(format));
  });

  auto decoder = mikrofon::OpusPacketDecoder::create();
  EXPECT_TRUE(decoder.ok());
  std::vector<float> heard;
  std::size_t n = 0;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (heard.size() < 24000 && std::chrono::steady_clock::now() < until) {
    // 20 ms of tone at the pace it is played.
    std::vector<float> block(1920);
    for (std::size_t i = 0; i < 960; ++i, ++n) {
      block[2 * i] = block[2 * i + 1] =
          0.5f * static_cast<float>(
                     std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0));
    }
    samples.try_send(std::move(block));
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
  samples.reset();
  player.join();
  EXPECT_EQ(session->status.lock()->ses, "durduruldu");
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
  EXPECT_GT(ses::take_audio_peak_level(), 0.3f);
  EXPECT_FALSE(ses::audio_self_excluded.load());  // PulseAudio cannot leave our output out
  return heard;
}

TEST(PulseAudio, AToneOnTheSinkIsCapturedFromItsMonitorAsOneKilohertzOpus) {
  auto heard = tone_round_trip({2, 48000, ses::SampleKind::FLOAT32});
  ASSERT_GE(heard.size(), 24000u);
  const double tone = power_at(heard, 1000);
  EXPECT_GT(tone, 100 * power_at(heard, 2500));
  EXPECT_GT(tone, 100 * power_at(heard, 400));
}

TEST(PulseAudio, AFortyFourKilohertzMonoSixteenBitCaptureIsConvertedAndResampled) {
  auto heard = tone_round_trip({1, 44100, ses::SampleKind::INT16});
  ASSERT_GE(heard.size(), 24000u);
  const double tone = power_at(heard, 1000);
  EXPECT_GT(tone, 100 * power_at(heard, 2500));
  EXPECT_GT(tone, 100 * power_at(heard, 400));
}

TEST(PulseAudio, WithoutASoundServerThereIsNoOutputDevice) {
  const char* server = std::getenv("PULSE_SERVER");
  const std::string saved = server ? server : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/bz-no-server", 1);
  auto playback = mikrofon::pulse_default_sink()();
  auto capture = ses::pulse_default_monitor()();
  setenv("PULSE_SERVER", saved.c_str(), 1);
  ASSERT_FALSE(playback.ok());
  EXPECT_EQ(playback.error(), "ses aygıtı yok");
  ASSERT_FALSE(capture.ok());
  EXPECT_EQ(capture.error(), "ses aygıtı yok");
}

}  // namespace
}  // namespace bz
