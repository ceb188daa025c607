#include "ev/ses/system_audio_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_levels.h"
#include "ev/ses/opus_packet_encoder.h"

namespace bz::ses {
namespace {

using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// An output whose capture delivers 10 ms packets of a 44.1 kHz stereo tone at `amplitude`.
struct FakeOutput {
  std::atomic<int> opens{0};
  std::atomic<int> open_captures{0};
  std::atomic<int> reads{0};
  std::atomic<bool> present{true};
  float amplitude = 0.5f;

  class Capture final : public AudioCapture {
   public:
    explicit Capture(FakeOutput& output) : output_(output) { ++output_.open_captures; }
    ~Capture() override { --output_.open_captures; }
    SourceFormat format() const override { return {2, 44100, SampleKind::FLOAT32}; }
    bool excludes_own_output() const override { return false; }
    Result<std::optional<AudioChunk>> read() override {
      std::this_thread::sleep_for(1ms);
      ++output_.reads;
      std::vector<float> samples(2 * 441);
      for (std::size_t i = 0; i < 441; ++i, ++n_) {
        samples[2 * i] = samples[2 * i + 1] =
            output_.amplitude * static_cast<float>(std::sin(static_cast<double>(n_) * 0.14));
      }
      AudioChunk chunk;
      chunk.frames = 441;
      chunk.data.resize(samples.size() * sizeof(float));
      std::memcpy(chunk.data.data(), samples.data(), chunk.data.size());
      return std::optional<AudioChunk>(std::move(chunk));
    }

   private:
    FakeOutput& output_;
    std::size_t n_ = 0;
  };

  AudioCaptureOpener opener() {
    return [this]() -> Result<std::unique_ptr<AudioCapture>> {
      ++opens;
      if (!present) return fail("ses aygıtı yok");
      return std::unique_ptr<AudioCapture>(std::make_unique<Capture>(*this));
    };
  }
};

// Whether anything plays, set by the test; its waits wake when it changes. `only_microphone`: what
// plays is the program's own microphone alone.
struct FakeActivity {
  std::mutex mutex;
  std::condition_variable changed;
  bool on = false;
  bool only_microphone = false;
  std::atomic<int> waits{0};
  std::atomic<int> opens{0};
  bool opens_fail = false;

  void set(bool playing, bool microphone_alone = false) {
    std::lock_guard lock(mutex);
    on = playing;
    only_microphone = microphone_alone;
    changed.notify_all();
  }

  class Watcher final : public PlaybackActivity {
   public:
    explicit Watcher(FakeActivity& a) : a_(a) {}
    bool playing() override {
      std::lock_guard lock(a_.mutex);
      return a_.on;
    }
    bool others_playing() override {
      std::lock_guard lock(a_.mutex);
      return a_.on && !a_.only_microphone;
    }
    bool wait_playing(std::chrono::milliseconds limit) override {
      ++a_.waits;
      std::unique_lock lock(a_.mutex);
      return a_.changed.wait_for(lock, limit, [this] { return a_.on; });
    }

   private:
    FakeActivity& a_;
  };

  PlaybackActivityOpener opener() {
    return [this]() -> Result<std::unique_ptr<PlaybackActivity>> {
      ++opens;
      if (opens_fail) return fail("ses sunucusuna bağlanılamadı");
      return std::unique_ptr<PlaybackActivity>(std::make_unique<Watcher>(*this));
    };
  }
};

class SystemAudioCaptureTest : public ::testing::Test {
 protected:
  void start(AudioPacketSender sender, PlaybackActivityOpener activity = {}) {
    thread_ = std::thread([this, sender = std::move(sender), activity]() mutable {
      run_system_audio_capture(std::move(sender), stop_, enabled_, reports_, output_.opener(),
                               {.idle_poll = 5ms, .retry_pause = 20ms, .quiet_close = 20ms}, {},
                               activity);
      ended_ = true;
    });
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string ses() { return session_->status.lock()->ses; }

  std::shared_ptr<mod::SupportSession> session_ =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  mod::SessionWorkerReports reports_{session_};
  std::atomic<bool> stop_{false};
  std::atomic<bool> enabled_{true};
  std::atomic<bool> ended_{false};
  FakeOutput output_;
  FakeActivity activity_;  // outlives the thread, which TearDown joins
  std::thread thread_;
};

TEST_F(SystemAudioCaptureTest, SendsTwentyMillisecondOpusPacketsUntilStopped) {
  take_audio_peak_level();
  audio_self_excluded = true;
  auto [sender, receiver] = make_audio_packet_queue();
  // Takes every packet until the queue closes, as the track writer does.
  std::atomic<int> taken{0};
  std::vector<std::uint8_t> first;
  std::thread consumer([&, receiver = std::move(receiver)]() mutable {
    bool closed = false;
    while (!closed) {
      if (auto packet = receiver.try_take(&closed)) {
        if (taken++ == 0) first = *packet;
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  start(std::move(sender));
  ASSERT_TRUE(wait_for([&] { return taken >= 10; }));
  EXPECT_EQ(ses(), "");
  stop_ = true;
  ASSERT_TRUE(wait_for([&] { return ended_.load(); }));
  consumer.join();  // ends only because the sending end went with the thread
  EXPECT_EQ(ses(), "durduruldu");
  EXPECT_EQ(output_.open_captures, 0);

  // Two 10 ms reads of 44.1 kHz sound make one 20 ms packet: nothing lost, nothing extra.
  EXPECT_EQ(taken, output_.reads / 2);
  EXPECT_FALSE(first.empty());
  EXPECT_LE(first.size(), MAX_PACKET_BYTES);
  const float peak = take_audio_peak_level();
  EXPECT_GT(peak, 0.45f);
  EXPECT_LE(peak, 0.5f);
  EXPECT_FALSE(audio_self_excluded.load());  // this source does not leave our output out
}

TEST_F(SystemAudioCaptureTest, NoDeviceIsOpenWhileSoundIsOffAndNoTextIsWritten) {
  enabled_ = false;
  auto [sender, receiver] = make_audio_packet_queue();
  start(std::move(sender));
  std::this_thread::sleep_for(50ms);  // ten idle polls: nothing may be opened meanwhile
  EXPECT_EQ(output_.opens, 0);
  enabled_ = true;
  ASSERT_TRUE(wait_for([&] { return output_.open_captures == 1 && receiver.size() >= 2; }));
  enabled_ = false;
  ASSERT_TRUE(wait_for([&] { return output_.open_captures == 0; }));
  EXPECT_EQ(output_.opens, 1);
  EXPECT_EQ(ses(), "");
  enabled_ = true;  // opens again
  ASSERT_TRUE(wait_for([&] { return output_.opens == 2 && output_.open_captures == 1; }));
}

// While nothing plays no capture is open and no packet goes out; a stream starting opens it, and
// it closes again a little after the last one stopped, without a text.
TEST_F(SystemAudioCaptureTest, CapturesOnlyWhileSomethingPlays) {
  FakeActivity& activity = activity_;
  auto [sender, receiver] = make_audio_packet_queue();
  start(std::move(sender), activity.opener());
  ASSERT_TRUE(wait_for([&] { return activity.waits >= 10; }));  // ten idle polls
  EXPECT_EQ(output_.opens, 0);
  EXPECT_EQ(receiver.size(), 0u);
  EXPECT_EQ(activity.opens, 1);  // one watcher for the thread's life

  activity.set(true);
  ASSERT_TRUE(wait_for([&] { return output_.open_captures == 1 && receiver.size() >= 3; }));
  activity.set(false);
  ASSERT_TRUE(wait_for([&] { return output_.open_captures == 0; }));
  const std::size_t sent = receiver.size();
  const int waits = activity.waits;
  ASSERT_TRUE(wait_for([&] { return activity.waits >= waits + 10; }));
  EXPECT_EQ(receiver.size(), sent);  // nothing more while quiet
  EXPECT_EQ(ses(), "");
  EXPECT_FALSE(ended_);

  activity.set(true);  // opens again
  ASSERT_TRUE(wait_for([&] { return output_.opens == 2 && receiver.size() > sent; }));
  EXPECT_EQ(activity.opens, 1);
}

// While only the technician's own microphone plays, the capture stays open and is read (its sound
// goes through the echo canceller, which e2e_connected_session shows learnt), but nothing is
// encoded or sent; another program starting beside it is sent at once, from the capture already
// open.
TEST_F(SystemAudioCaptureTest, OnlyTheMicrophonePlayingKeepsTheCaptureOpenButSendsNothing) {
  FakeActivity& activity = activity_;
  auto [sender, receiver] = make_audio_packet_queue();
  activity.set(true, true);
  take_audio_peak_level();
  start(std::move(sender), activity.opener());
  ASSERT_TRUE(wait_for([&] { return output_.open_captures == 1; }));
  const int reads = output_.reads;
  ASSERT_TRUE(wait_for([&] { return output_.reads >= reads + 20; }));
  EXPECT_EQ(receiver.size(), 0u);
  EXPECT_EQ(take_audio_peak_level(), 0.0f);  // nothing encoded: the level meter saw nothing
  EXPECT_EQ(output_.opens, 1);

  activity.set(true);  // another program plays too
  ASSERT_TRUE(wait_for([&] { return receiver.size() >= 3; }));
  EXPECT_EQ(output_.opens, 1);  // the same capture
  EXPECT_EQ(ses(), "");
}

// A watcher that cannot be opened leaves the capture as it was without one.
TEST_F(SystemAudioCaptureTest, WithoutAWatcherTheCaptureStaysOpen) {
  FakeActivity& activity = activity_;
  activity.opens_fail = true;
  auto [sender, receiver] = make_audio_packet_queue();
  start(std::move(sender), activity.opener());
  ASSERT_TRUE(wait_for([&] { return output_.open_captures == 1 && receiver.size() >= 3; }));
  EXPECT_EQ(output_.opens, 1);
}

TEST_F(SystemAudioCaptureTest, AFullQueueDropsPacketsAndCaptureGoesOn) {
  auto [sender, receiver] = make_audio_packet_queue();
  start(std::move(sender));
  ASSERT_TRUE(wait_for([&] { return receiver.size() == AUDIO_PACKET_QUEUE_CAPACITY; }));
  const int reads = output_.reads;
  ASSERT_TRUE(wait_for([&] { return output_.reads > reads + 20; }));
  EXPECT_EQ(receiver.size(), AUDIO_PACKET_QUEUE_CAPACITY);
  EXPECT_FALSE(ended_);
  EXPECT_EQ(ses(), "");
}

TEST_F(SystemAudioCaptureTest, EndsWhenTheReceivingEndIsGone) {
  auto [sender, receiver] = make_audio_packet_queue();
  start(std::move(sender));
  ASSERT_TRUE(wait_for([&] { return receiver.size() >= 1; }));
  receiver.reset();
  ASSERT_TRUE(wait_for([&] { return ended_.load(); }));
  EXPECT_EQ(ses(), "kanal kapandı");
  EXPECT_EQ(output_.open_captures, 0);
}

TEST_F(SystemAudioCaptureTest, RetriesAMissingDeviceUntilStoppedAndCapturesOnceItAppears) {
  output_.present = false;
  auto [sender, receiver] = make_audio_packet_queue();
  start(std::move(sender));
  ASSERT_TRUE(wait_for([&] { return output_.opens >= 3; }));
  EXPECT_EQ(ses(), "");  // a missing device is not shown
  output_.present = true;
  ASSERT_TRUE(wait_for([&] { return receiver.size() >= 1; }));
  output_.present = false;
  stop_ = true;
  ASSERT_TRUE(wait_for([&] { return ended_.load(); }));
  EXPECT_EQ(ses(), "durduruldu");
}

TEST_F(SystemAudioCaptureTest, StopsDuringTheRetryPause) {
  output_.present = false;
  auto [sender, receiver] = make_audio_packet_queue();
  thread_ = std::thread([&, sender = std::move(sender)]() mutable {
    run_system_audio_capture(std::move(sender), stop_, enabled_, reports_, output_.opener(),
                             {.idle_poll = 5ms, .retry_pause = 3600s});
    ended_ = true;
  });
  ASSERT_TRUE(wait_for([&] { return output_.opens == 1; }));
  stop_ = true;
  ASSERT_TRUE(wait_for([&] { return ended_.load(); }));
  EXPECT_EQ(ses(), "durduruldu");
}

}  // namespace
}  // namespace bz::ses
