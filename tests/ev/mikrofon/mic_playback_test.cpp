#include "ev/mikrofon/mic_playback.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_framer.h"
#include "ev/ses/opus_packet_encoder.h"
#include "ev/ses/played_sound.h"
#include "ortak/runtime.h"

namespace bz::mikrofon {
namespace {

using namespace std::chrono_literals;

// An output that records what it is given; it can fail to open or fail while playing.
struct FakeOutput {
  std::mutex mutex;
  std::vector<std::vector<float>> writes;
  std::atomic<int> open_streams{0};
  std::string open_error;           // open fails with it when set
  std::atomic<bool> broken{false};  // padding queries fail when set
  std::atomic<int> room_calls{0};
  std::atomic<std::chrono::microseconds> queued{std::chrono::milliseconds(20)};  // its latency

  class Stream final : public PlaybackStream {
   public:
    explicit Stream(FakeOutput& o) : o_(o) { ++o_.open_streams; }
    ~Stream() override { --o_.open_streams; }
    Result<PlaybackRoom> room() override {
      if (o_.broken) return fail("cihaz gitti");
      const PlaybackRoom room{.queued = o_.queued.load()};
      ++o_.room_calls;
      return room;
    }
    Result<void> write(std::span<const float> samples) override {
      std::lock_guard lock(o_.mutex);
      o_.writes.emplace_back(samples.begin(), samples.end());
      return {};
    }

   private:
    FakeOutput& o_;
  };

  PlaybackOpener opener() {
    return [this]() -> Result<std::unique_ptr<PlaybackStream>> {
      if (!open_error.empty()) return fail(open_error);
      return std::unique_ptr<PlaybackStream>(std::make_unique<Stream>(*this));
    };
  }
  std::size_t write_count() {
    std::lock_guard lock(mutex);
    return writes.size();
  }
};

// The technician's track: hands out the given packets, then ends. Records "mikrofon_paket" as
// it stands at each read, i.e. after each packet was handled.
class FakeTrack final {
 public:
  FakeTrack(std::vector<std::vector<std::uint8_t>> packets, mod::SupportSession& session)
      : packets_(packets.begin(), packets.end()), session_(session) {}
  asio::awaitable<std::optional<std::vector<std::uint8_t>>> next_packet() {
    seen.push_back(session_.status.lock()->mikrofon_paket);
    if (packets_.empty()) co_return std::nullopt;
    auto p = std::move(packets_.front());
    packets_.pop_front();
    co_return p;
  }
  std::vector<std::uint32_t> seen;

 private:
  std::deque<std::vector<std::uint8_t>> packets_;
  mod::SupportSession& session_;
};

std::vector<std::uint8_t> tone_packet(ses::OpusPacketEncoder& encoder, std::size_t& n) {
  std::vector<float> frame(ses::FRAME_FLOATS);
  for (std::size_t i = 0; i < ses::FRAME_SAMPLES; ++i, ++n) {
    frame[2 * i] = frame[2 * i + 1] = 0.3f * std::sin(static_cast<float>(n) * 0.13f);
  }
  return encoder.encode(frame);
}

void run_task(std::shared_ptr<FakeTrack> track, std::shared_ptr<mod::SupportSession> s,
              PlaybackOpener open) {
  PacketSource next_packet = [track] { return track->next_packet(); };
  asio::co_spawn(
      runtime().executor(),
      mic_playback_task(next_packet, std::make_shared<mod::SessionWorkerReports>(std::move(s)),
                        std::move(open)),
      asio::use_future)
      .get();
}

std::thread start_playback(SampleReceiver receiver, std::shared_ptr<mod::SupportSession> session,
                           FakeOutput& output) {
  return std::thread(mic_playback_thread, std::move(receiver),
                     std::make_shared<mod::SessionWorkerReports>(std::move(session)),
                     output.opener(), nullptr);
}

// Waits up to 10 s for `done`.
bool wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A ramp 0, 1, 2, … in `blocks` blocks of 20 ms, all waiting before playback opens; then the
// track ends and the thread is joined. Returns the ramp.
std::vector<float> play_waiting_ramp(int blocks, std::shared_ptr<mod::SupportSession> session,
                                     FakeOutput& output) {
  auto [sender, receiver] = make_sample_channel();
  std::vector<float> all(static_cast<std::size_t>(blocks) * 1920);
  std::iota(all.begin(), all.end(), 0.0f);
  for (int i = 0; i < blocks; ++i) {
    EXPECT_TRUE(
        sender.try_send(std::vector<float>(all.begin() + i * 1920, all.begin() + (i + 1) * 1920)));
  }
  std::thread player = start_playback(std::move(receiver), std::move(session), output);
  sender.reset();
  player.join();
  return all;
}

TEST(MicPlaybackTask, CountsDecodedPacketsAtOneAndEveryTwentyFifthAndExactlyAtTheEnd) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  auto encoder = ses::OpusPacketEncoder::create();
  ASSERT_TRUE(encoder.ok());
  std::size_t n = 0;
  std::vector<std::vector<std::uint8_t>> packets;
  for (int i = 0; i < 60; ++i) {
    packets.push_back(tone_packet(*encoder, n));
    if (i == 10) packets.push_back({});                  // empty payload: skipped
    if (i == 30) packets.push_back({0xff, 0xff, 0xff});  // not Opus: skipped
  }
  FakeOutput output;
  auto track = std::make_shared<FakeTrack>(packets, *session);
  run_task(track, session, output.opener());

  // What the record showed before each read: decoded packets counted, shown at 1, 25, 50.
  std::vector<std::uint32_t> expected{0};
  std::uint32_t decoded = 0, shown = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (!(i == 11 || i == 32)) {
      ++decoded;
      if (decoded == 1 || decoded % 25 == 0) shown = decoded;
    }
    expected.push_back(shown);
  }
  EXPECT_EQ(track->seen, expected);
  EXPECT_EQ(session->status.lock()->mikrofon_paket, 60u);
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
  EXPECT_EQ(output.open_streams, 0);  // the thread ended with the track and released the device
  EXPECT_GT(output.write_count(), 0u);
}

// Packets that decode to silence are counted but not played: no device stream runs for them.
TEST(MicPlaybackTask, SilentPacketsAreCountedButNotPlayed) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  auto encoder = ses::OpusPacketEncoder::create();
  ASSERT_TRUE(encoder.ok());
  std::vector<std::vector<std::uint8_t>> packets;
  for (int i = 0; i < 30; ++i) packets.push_back(encoder->encode(std::vector<float>(ses::FRAME_FLOATS)));
  FakeOutput output;
  run_task(std::make_shared<FakeTrack>(packets, *session), session, output.opener());
  EXPECT_EQ(session->status.lock()->mikrofon_paket, 30u);
  EXPECT_EQ(output.write_count(), 0u);
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
}

TEST(MicPlaybackTask, AMissingOutputIsReportedOnlyOnceTheTrackHasEnded) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  FakeOutput output;
  output.open_error = "ses aygıtı yok";
  auto [sender, receiver] = make_sample_channel();
  std::thread player = start_playback(std::move(receiver), session, output);
  for (int i = 0; i < 30; ++i) {
    sender.try_send(std::vector<float>(1920, 0.1f));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");  // still draining while the track lasts
  sender.reset();
  player.join();
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "ses aygıtı yok");
}

TEST(MicPlaybackThread, ADeviceFailingWhilePlayingReadsAygitKesildiAfterTheTrackEnds) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  FakeOutput output;
  output.broken = true;
  auto [sender, receiver] = make_sample_channel();
  ASSERT_TRUE(sender.try_send(std::vector<float>(3840, 0.1f)));  // 40 ms: playback starts
  std::thread player = start_playback(std::move(receiver), session, output);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (output.open_streams != 0 || output.write_count() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(1ms);
  }
  // The device is released at once; the text waits for the end of the track.
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
  sender.reset();
  player.join();
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "aygıt kesildi");
}

TEST(MicPlaybackThread, PlaysTheNewestHundredMillisecondsOfABurst) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  FakeOutput output;
  const std::vector<float> all = play_waiting_ramp(15, session, output);  // 300 ms
  ASSERT_EQ(output.writes.size(), 1u);
  EXPECT_EQ(output.writes[0], std::vector<float>(all.end() - 9600, all.end()));
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
}

// A silent microphone (no packets) leaves no playback stream open; the next sound opens one again.
TEST(MicPlaybackThread, ClosesTheDeviceWhileNothingArrivesAndOpensItForTheNextSound) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  FakeOutput output;
  auto [sender, receiver] = make_sample_channel();
  std::thread player = start_playback(std::move(receiver), session, output);
  ASSERT_TRUE(sender.try_send(std::vector<float>(3840, 0.1f)));
  ASSERT_TRUE(wait_until([&] { return output.write_count() == 1; }));
  EXPECT_EQ(output.open_streams, 1);
  ASSERT_TRUE(wait_until([&] { return output.open_streams == 0; }));
  ASSERT_TRUE(sender.try_send(std::vector<float>(3840, 0.2f)));
  ASSERT_TRUE(wait_until([&] { return output.write_count() == 2; }));
  EXPECT_EQ(output.open_streams, 1);
  {
    std::lock_guard lock(output.mutex);
    EXPECT_EQ(output.writes[1], std::vector<float>(3840, 0.2f));
  }
  sender.reset();
  player.join();
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
}

// A sound server restarting a stream that ran dry waits for more data while the client's latency
// figure can stay at the whole buffer (seen on a loaded machine: 100 ms for good). Playback must
// keep writing, leaving the wait to the device's write, or the stream stays silent.
TEST(MicPlaybackThread, KeepsWritingWhileTheDeviceReportsItsBufferFull) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  FakeOutput output;
  output.queued = std::chrono::milliseconds(100);
  const std::vector<float> all = play_waiting_ramp(10, session, output);  // 200 ms
  std::vector<float> played;
  for (const auto& w : output.writes) played.insert(played.end(), w.begin(), w.end());
  EXPECT_EQ(played, all);  // every block written, none held back
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
}

// What the echo canceller's reference is told was played.
struct PlayedRecord final : ses::PlayedSoundSink {
  void played(std::span<const float> samples, std::chrono::steady_clock::time_point) override {
    std::lock_guard lock(mutex);
    all.insert(all.end(), samples.begin(), samples.end());
  }
  std::mutex mutex;
  std::vector<float> all;
};

// A sound server stops a stream that ran dry and starts it again at a moment the client learns
// only late. While the queue waits for its start level, a stream nearly dry is given silence, so
// it never stops; the reference is told of the silence as of any sound, so the sound after it is
// placed right behind it. Once a second has passed without sound the stream is left to drain and
// closes. A new stream whose figure has not yet shown 20 ms ahead (PipeWire's, for its first
// blocks) gets none.
TEST(MicPlaybackThread, KeepsANearlyDryStreamFedWithSilenceWhileTheQueueWaits) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  FakeOutput output;
  output.queued = std::chrono::milliseconds(5);  // a new stream's figure: nothing ahead yet
  auto record = std::make_shared<PlayedRecord>();
  auto [sender, receiver] = make_sample_channel();
  std::thread player(mic_playback_thread, std::move(receiver),
                     std::make_shared<mod::SessionWorkerReports>(session), output.opener(), record);
  const auto written = [&] {
    std::lock_guard lock(output.mutex);
    std::vector<float> all;
    for (const auto& w : output.writes) all.insert(all.end(), w.begin(), w.end());
    return all;
  };
  const auto is_silence = [](const std::vector<float>& w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](float v) { return v == 0.0f; });
  };

  // Wake-ups that read the figure: the second after a change has read the new value.
  const auto wake_ups = [&](int n) {
    const int from = output.room_calls;
    return wait_until([&] { return output.room_calls >= from + n; });
  };
  ASSERT_TRUE(sender.try_send(std::vector<float>(3840, 0.1f)));  // 40 ms: playback starts
  ASSERT_TRUE(wait_until([&] { return output.write_count() == 1; }));
  // The figure has shown nothing yet: no silence however long the queue, once dry, waits.
  ASSERT_TRUE(wake_ups(2)) << "the stream's figure is not read while the queue waits";
  ASSERT_TRUE(sender.try_send(std::vector<float>(1920, 0.05f)));
  ASSERT_TRUE(wake_ups(10));
  EXPECT_EQ(output.write_count(), 1u) << "silence given before the figure showed the stream";
  ASSERT_TRUE(sender.try_send(std::vector<float>(1920, 0.05f)));  // 40 ms gathered: written
  ASSERT_TRUE(wait_until([&] { return output.write_count() == 2; }));
  output.queued = std::chrono::milliseconds(40);  // the figure shows what is ahead
  ASSERT_TRUE(wake_ups(2));
  output.queued = std::chrono::milliseconds(5);  // about to run dry
  // The queue has run dry: the stream gets silence, 10 ms at a time.
  ASSERT_TRUE(wait_until([&] { return output.write_count() >= 4; }))
      << "no silence given while waiting";
  // The next 20 ms wait for another 20 ms, and the silence goes on.
  ASSERT_TRUE(sender.try_send(std::vector<float>(1920, 0.2f)));
  const std::size_t before = output.write_count();
  ASSERT_TRUE(wait_until([&] { return output.write_count() >= before + 2; }));
  ASSERT_TRUE(sender.try_send(std::vector<float>(1920, 0.3f)));
  const auto sound_write = [&] {
    std::lock_guard lock(output.mutex);
    return std::find_if(output.writes.begin(), output.writes.end(),
                        [](const auto& w) { return !w.empty() && w.back() == 0.3f; }) -
           output.writes.begin();
  };
  ASSERT_TRUE(wait_until(
      [&] { return sound_write() < static_cast<std::ptrdiff_t>(output.write_count()); }));
  {
    const auto sound_at = static_cast<std::size_t>(sound_write());
    std::lock_guard lock(output.mutex);
    EXPECT_EQ(output.writes.front(), std::vector<float>(3840, 0.1f));
    EXPECT_EQ(output.writes[1], std::vector<float>(3840, 0.05f));
    ASSERT_GE(sound_at, 4u);
    for (std::size_t i = 2; i < sound_at; ++i) {
      EXPECT_TRUE(is_silence(output.writes[i])) << "write " << i;
      EXPECT_EQ(output.writes[i].size(), 960u) << "write " << i;
    }
    std::vector<float> sound(1920, 0.2f);
    sound.insert(sound.end(), 1920, 0.3f);
    EXPECT_EQ(output.writes[sound_at], sound);
  }
  // No sound for a second: the silence stops and the stream closes.
  ASSERT_TRUE(wait_until([&] { return output.open_streams == 0; }));
  sender.reset();
  player.join();
  {
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->all, written());  // the reference knows every frame the device got
  }
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
}

}  // namespace
}  // namespace bz::mikrofon
