// The echo path's wiring on synthetic signals: the time line, the reference buffer, and the
// remover with a recording canceller and with the real one.

#include "ev/ses/echo_remover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "speech_like.h"

namespace bz::ses {
namespace {

using Estimates = TimelineCursor::Estimates;

TEST(TimelineCursor, CountsOnAndTakesOnlyEstimatesThatMustBeNearerTheTruth) {
  struct Case {
    Estimates estimates;
    std::int64_t estimate;  // for the second block; the count says 1000
    std::int64_t placed;
  };
  const Case cases[] = {
      {Estimates::EARLY, 1000 + 600, 1000},   // jitter within 15 ms: the count stays
      {Estimates::EARLY, 1000 + 900, 1900},   // later: a playback that really starts later
      {Estimates::EARLY, 1000 - 5000, 1000},  // earlier: playback estimates are never late
      {Estimates::EARLY, 1000 - 20000, -19000},  // a real jump back
      {Estimates::LATE, 1000 - 600, 1000},
      {Estimates::LATE, 1000 - 900, 100},    // earlier: a read that returned on time
      {Estimates::LATE, 1000 + 5000, 1000},  // later: a late wake-up
      {Estimates::LATE, 1000 + 20000, 21000},  // a real gap (a suspended sink)
  };
  for (const auto& c : cases) {
    TimelineCursor cursor(c.estimates);
    EXPECT_EQ(cursor.place(std::nullopt, 480), std::nullopt);  // nothing to count from yet
    EXPECT_EQ(cursor.place(520, 480), 520);
    EXPECT_EQ(cursor.place(c.estimate, 480), c.placed) << c.estimate;
    EXPECT_EQ(cursor.place(std::nullopt, 480), c.placed + 480);
  }
}

TEST(EchoReference, ReadsWhatWasPlayedWhereItIsHeardAsMonoAndSilenceElsewhere) {
  EchoReference reference;
  const std::int64_t at = 4800 * 1000;  // a multiple of 6 frames: exact in microseconds
  std::vector<float> stereo;
  for (int i = 0; i < 960; ++i) {
    stereo.push_back(0.1f * static_cast<float>(i % 7));
    stereo.push_back(0.3f);
  }
  reference.played(stereo, timeline_time(at));

  std::vector<float> out(1000);
  EXPECT_TRUE(reference.read(at - 20, out));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], 0.0f);
  for (int i = 0; i < 960; ++i) {
    EXPECT_FLOAT_EQ(out[20 + i], 0.5f * (0.1f * static_cast<float>(i % 7) + 0.3f));
  }
  for (int i = 980; i < 1000; ++i) EXPECT_EQ(out[i], 0.0f);

  // Two seconds on, the same slots belong to other positions: the old sound is not read back.
  EXPECT_FALSE(reference.read(at + 2 * 48000, out));
  // Written over that later stretch, the earlier one reads as silence.
  reference.played(std::vector<float>(2 * 960, 0.2f), timeline_time(at + 2 * 48000));
  EXPECT_FALSE(reference.read(at, out));
}

TEST(EchoDelayEstimator, FindsTheEchosOffsetAndIgnoresACaptureOfSomethingElse) {
  for (const std::int64_t offset : {std::int64_t{-1800}, std::int64_t{0}, std::int64_t{3000}}) {
    EchoReference reference;
    EchoDelayEstimator delay;
    testing::SpeechLike voice;
    const std::int64_t at = 4800 * 4000;
    std::vector<float> spoken(48000);
    for (float& v : spoken) v = voice.next();
    std::vector<float> stereo;
    for (float v : spoken) stereo.insert(stereo.end(), {v, v});
    reference.played(stereo, timeline_time(at));
    // The capture holds what was played `offset` frames earlier, at a third of the level.
    std::vector<float> block(2 * 480);
    std::optional<std::int64_t> found;
    for (std::int64_t p = at + 9600; p < at + 48000 - 9600; p += 480) {
      for (std::int64_t i = 0; i < 480; ++i) {
        block[2 * i] = block[2 * i + 1] = spoken[p + i - offset - at] / 3;
      }
      delay.add_capture(p, block);
      if (delay.ready()) found = delay.estimate(reference);
    }
    ASSERT_TRUE(found) << offset;
    EXPECT_NEAR(*found, offset, 12);
  }

  // A capture that is not the played sound gives no offset.
  EchoReference reference;
  EchoDelayEstimator delay;
  testing::SpeechLike voice;
  std::vector<float> stereo;
  for (int i = 0; i < 48000; ++i) {
    const float v = voice.next();
    stereo.insert(stereo.end(), {v, v});
  }
  reference.played(stereo, timeline_time(0));
  std::vector<float> block(2 * 480);
  int estimates = 0;
  for (std::int64_t p = 9600; p < 38400; p += 480) {
    for (std::size_t i = 0; i < 480; ++i) {
      block[2 * i] = block[2 * i + 1] = static_cast<float>(std::sin(0.05 * static_cast<double>(p + i)));
    }
    delay.add_capture(p, block);
    if (delay.ready()) {
      ++estimates;
      EXPECT_EQ(delay.estimate(reference), std::nullopt);
    }
  }
  EXPECT_GT(estimates, 0);
}

// A canceller that records what it was handed and leaves the capture alone.
struct Recorder {
  int made = 0;
  std::vector<std::vector<float>> references;
  EchoCancellerFactory factory() {
    return [this]() -> std::unique_ptr<EchoCanceller> {
      ++made;
      return std::make_unique<Canceller>(*this);
    };
  }
  class Canceller final : public EchoCanceller {
   public:
    explicit Canceller(Recorder& r) : r_(r) {}
    void process(std::span<float>, std::span<const float> reference) override {
      r_.references.emplace_back(reference.begin(), reference.end());
    }

   private:
    Recorder& r_;
  };
};

// Feeds `seconds` of capture in 10 ms packets starting at `at`, 20 ms frames as the framer gives
// them, through `remover`; `fill` makes each capture block from its position.
template <typename Fill>
void run(EchoRemover& remover, std::int64_t at, int packets, Fill fill,
         std::vector<float>* out = nullptr) {
  std::vector<float> frame(2 * 960);
  for (int p = 0; p < packets; p += 2) {
    remover.captured(timeline_time(at + p * 480), 480);
    remover.captured(timeline_time(at + (p + 1) * 480), 480);
    for (int i = 0; i < 960; ++i) {
      const float v = fill(at + p * 480 + i);
      frame[2 * i] = frame[2 * i + 1] = v;
    }
    remover.remove(frame, 960);
    if (out) {
      for (int i = 0; i < 960; ++i) out->push_back(frame[2 * i]);
    }
  }
}

TEST(EchoRemover, RestsWhileNothingIsPlayedAndHandsTheReferenceAheadOfTheCapture) {
  auto reference = std::make_shared<EchoReference>();
  Recorder recorder;
  EchoRemover remover(reference, recorder.factory());
  const std::int64_t at = 4800 * 2000;
  auto capture = [](std::int64_t) { return 0.25f; };

  run(remover, at, 100, capture);  // a second of host sound, nothing played by us
  EXPECT_EQ(recorder.made, 0);     // the canceller is not even made

  // 200 ms played, numbered by position so the handed reference shows where it came from.
  const std::int64_t played_from = at + 100 * 480;
  std::vector<float> played;
  for (int i = 0; i < 9600; ++i) {
    const float v = static_cast<float>(i + 1) * 1e-5f;
    played.push_back(v);
    played.push_back(v);
  }
  reference->played(played, timeline_time(played_from));
  run(remover, played_from - EchoRemover::LEAD_FRAMES, 20, capture);
  EXPECT_EQ(recorder.made, 1);
  ASSERT_EQ(recorder.references.size(), 20u);
  // The first block handed is the first played one: read LEAD ahead of the capture.
  EXPECT_FLOAT_EQ(recorder.references[0][0], 1e-5f);
  EXPECT_FLOAT_EQ(recorder.references[19][479], 9600e-5f);

  // After the sound, the canceller runs on for 250 ms (the echo's tail), then rests.
  recorder.references.clear();
  run(remover, played_from - EchoRemover::LEAD_FRAMES + 9600, 100, capture);
  EXPECT_EQ(recorder.references.size(), EchoRemover::QUIET_BLOCKS_BEFORE_REST);
  EXPECT_FALSE(remover.cancelling());
  EXPECT_EQ(recorder.made, 1);
}

double mean_square(const std::vector<float>& v, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < v.size(); ++i) sum += double{v[i]} * v[i];
  return sum / static_cast<double>(v.size() - from);
}

class WebrtcEchoRemoval : public ::testing::TestWithParam<std::int64_t> {};

// The echo placed where the time line says and 12 ms, or 60 ms, off it: the remover finds it.
INSTANTIATE_TEST_SUITE_P(EchoOffsets, WebrtcEchoRemoval, ::testing::Values(576, 2880, -2880));

TEST_P(WebrtcEchoRemoval, RemovesAVoiceWhereverItsEchoComesAndPassesTheHostsToneUntouched) {
  auto reference = std::make_shared<EchoReference>();
  EchoRemover remover(reference, make_webrtc_echo_canceller);
  const std::int64_t at = 4800 * 3000;
  constexpr int SECONDS = 6;

  // The voice as played, heard where the time line says; the capture holds it ECHO_DELAY later
  // and at half the level.
  testing::SpeechLike voice;
  std::vector<float> spoken;
  for (int i = 0; i < SECONDS * 48000; ++i) spoken.push_back(voice.next());
  std::vector<float> stereo;
  for (float v : spoken) {
    stereo.push_back(v);
    stereo.push_back(v);
  }
  const std::int64_t ECHO_DELAY = GetParam();
  auto echo = [&](std::int64_t p) {
    const std::int64_t i = p - at - ECHO_DELAY;
    return i >= 0 && i < static_cast<std::int64_t>(spoken.size()) ? 0.5f * spoken[i] : 0.0f;
  };
  // Played 100 ms before it is heard, 20 ms at a time, as the microphone playback writes it.
  std::vector<float> out;
  for (std::size_t i = 0; i < spoken.size(); i += 960) {
    reference->played(std::span(stereo).subspan(2 * i, 2 * 960),
                      timeline_time(at + static_cast<std::int64_t>(i)));
    if (i >= 4800) run(remover, at + static_cast<std::int64_t>(i) - 4800, 2, echo, &out);
  }
  const double removed = 10 * std::log10(0.25 * mean_square(spoken, 3 * 48000) /
                                         mean_square(out, 3 * 48000 - 4800));
  EXPECT_GE(removed, 20.0);
  EXPECT_EQ(remover.lead(), EchoRemover::ECHO_BEHIND_FRAMES - ECHO_DELAY);

  // Then only the host's tone, while nothing is played: after the echo's tail it passes as is.
  const std::int64_t later = at + SECONDS * 48000;
  auto tone = [&](std::int64_t p) {
    return 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 *
                                               static_cast<double>(p) / 48000.0));
  };
  out.clear();
  run(remover, later, 100, tone, &out);
  for (std::size_t i = 48000 / 2; i < out.size(); ++i) {
    ASSERT_EQ(out[i], tone(later + static_cast<std::int64_t>(i))) << i;
  }
}

// An echo placed further ahead than the sound is played ahead of it (150 ms against 100 ms) stands
// for a lead found on a misleading signal: read there, the reference is silent although the
// sound plays on. The remover must not rest for good, but go back to its start and look again.
TEST(EchoRemover, ALeadPastAllThatWasPlayedDoesNotStopTheCancellerForGood) {
  auto reference = std::make_shared<EchoReference>();
  Recorder recorder;
  EchoRemover remover(reference, recorder.factory());
  const std::int64_t at = 4800 * 4000;
  constexpr int SECONDS = 6;
  constexpr std::int64_t ECHO_DELAY = -7200;
  testing::SpeechLike voice;
  std::vector<float> spoken;
  for (int i = 0; i < SECONDS * 48000; ++i) spoken.push_back(voice.next());
  std::vector<float> stereo;
  for (float v : spoken) {
    stereo.push_back(v);
    stereo.push_back(v);
  }
  auto echo = [&](std::int64_t p) {
    const std::int64_t i = p - at - ECHO_DELAY;
    return i >= 0 && i < static_cast<std::int64_t>(spoken.size()) ? 0.5f * spoken[i] : 0.0f;
  };
  bool moved_past = false;
  std::size_t handed_late = 0;  // blocks handed to the canceller in the last two seconds
  for (std::size_t i = 0; i < spoken.size(); i += 960) {
    reference->played(std::span(stereo).subspan(2 * i, 2 * 960),
                      timeline_time(at + static_cast<std::int64_t>(i)));
    if (i < 4800) continue;
    const std::size_t before = recorder.references.size();
    run(remover, at + static_cast<std::int64_t>(i) - 4800, 2, echo);
    moved_past = moved_past || remover.lead() > 4800;
    if (i >= spoken.size() - 2 * 48000) handed_late += recorder.references.size() - before;
  }
  EXPECT_TRUE(moved_past) << "the estimate never led past what was played";
  EXPECT_GT(handed_late, 0u);
}

}  // namespace
}  // namespace bz::ses
