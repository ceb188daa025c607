// The PulseAudio backends against a private server with a null sink (scripts/with-pulse.sh): a
// 1 kHz tone played through the microphone playback reaches the sink, and the system audio thread
// captures it from the sink's monitor as Opus packets that decode back to 1 kHz.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ev/mikrofon/audio_playback.h"
#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_capture.h"
#include "ev/ses/audio_levels.h"
#include "ev/ses/playback_activity.h"
#include "tone_power.h"
#include "tone_round_trip.h"

namespace bz {
namespace {

using namespace std::chrono_literals;

using testing::power_at;

// The tone round trip on the default sink with the monitor captured in `format`, for a new
// session whose reports it checks.
std::vector<float> tone_round_trip(ses::SourceFormat format) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  auto reports = std::make_shared<mod::SessionWorkerReports>(session);
  ses::take_audio_peak_level();
  auto heard = testing::tone_round_trip(reports, ses::pulse_default_monitor(format), 20s);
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

// The watcher the system sound thread captures by: a playback stream starting wakes its wait,
// and once the stream is gone nothing plays.
TEST(PulseAudio, ThePlaybackWatcherSeesAStreamStartAndEnd) {
  auto watcher = ses::pulse_playback_activity()();
  ASSERT_TRUE(watcher.ok()) << watcher.error();
  auto& w = **watcher;
  const auto quiet = [&] {
    for (int i = 0; i < 100; ++i) {
      if (!w.playing()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  ASSERT_TRUE(quiet());  // a stream of an earlier test may still be going away
  EXPECT_FALSE(w.wait_playing(50ms));
  {
    auto stream = mikrofon::pulse_default_sink()();
    ASSERT_TRUE(stream.ok()) << stream.error();
    ASSERT_TRUE((*stream)->write(std::vector<float>(2 * 4800, 0.0f)).ok());
    EXPECT_TRUE(w.wait_playing(10s));
    EXPECT_TRUE(w.playing());
  }
  EXPECT_TRUE(quiet());
}

// The microphone's playback after it ran dry: a sound shorter than the stream's 100 ms buffer,
// written alone, is heard at once instead of being held until more comes. (Held back, each
// restart on a starved machine began at a moment of its own, and the echo canceller lost the
// played sound's place.)
TEST(PulseAudio, AShortSoundAfterThePlaybackRanDryIsHeardAtOnce) {
  auto capture = ses::pulse_default_monitor({2, 48000, ses::SampleKind::FLOAT32})();
  ASSERT_TRUE(capture.ok()) << capture.error();
  auto stream = mikrofon::pulse_default_sink()();
  ASSERT_TRUE(stream.ok()) << stream.error();
  const auto tone = [](std::size_t frames) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
      const double phase = 2 * std::numbers::pi * static_cast<double>(i) / 48.0;  // 1 kHz
      out[2 * i] = out[2 * i + 1] = 0.5f * static_cast<float>(std::sin(phase));
    }
    return out;
  };
  // The loudest sample of the next captured packet (0 when none came).
  const auto next_peak = [&]() -> float {
    auto chunk = (*capture)->read();
    EXPECT_TRUE(chunk.ok());
    if (!chunk.ok() || !*chunk) return 0.0f;
    const auto* v = reinterpret_cast<const float*>((*chunk)->data.data());
    float peak = 0;
    for (std::size_t i = 0; i < 2 * (*chunk)->frames; ++i) peak = std::max(peak, std::fabs(v[i]));
    return peak;
  };
  // Waits until the monitor brings the tone, then until it has been silent for 300 ms (the
  // stream ran dry); false when that did not happen within the limit.
  const auto heard_then_dry = [&](std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    bool heard = false;
    int quiet = 0;
    while (std::chrono::steady_clock::now() < until) {
      const float peak = next_peak();
      if (peak > 0.25f) heard = true, quiet = 0;
      else if (heard && ++quiet >= 30) return true;
    }
    return false;
  };
  // 150 ms: more than the buffer, so the stream starts whatever its start level.
  ASSERT_TRUE((*stream)->write(tone(7200)).ok());
  ASSERT_TRUE(heard_then_dry(10s)) << "the first sound was not heard, or never ended";
  ASSERT_TRUE((*stream)->write(tone(960)).ok());  // 20 ms
  EXPECT_TRUE(heard_then_dry(3s)) << "20 ms written after the stream ran dry were not heard";
}

TEST(PulseAudio, WithoutASoundServerThereIsNoOutputDevice) {
  const char* server = std::getenv("PULSE_SERVER");
  const std::string saved = server ? server : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/bz-no-server", 1);
  auto playback = mikrofon::pulse_default_sink()();
  auto capture = ses::pulse_default_monitor()();
  auto watcher = ses::pulse_playback_activity()();
  setenv("PULSE_SERVER", saved.c_str(), 1);
  EXPECT_FALSE(watcher.ok());
  ASSERT_FALSE(playback.ok());
  EXPECT_EQ(playback.error(), "ses aygıtı yok");
  ASSERT_FALSE(capture.ok());
  EXPECT_EQ(capture.error(), "ses aygıtı yok");
}

}  // namespace
}  // namespace bz
