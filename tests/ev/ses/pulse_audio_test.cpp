// The PulseAudio backends against a private server with a null sink (scripts/with-pulse.sh): a
// 1 kHz tone played through the microphone playback reaches the sink, and the system audio thread
// captures it from the sink's monitor as Opus packets that decode back to 1 kHz.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ev/mikrofon/audio_playback.h"
#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_capture.h"
#include "ev/ses/audio_levels.h"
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
