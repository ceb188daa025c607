// The echo canceller against a private PulseAudio with a null sink (scripts/with-pulse.sh): the
// technician's voice, played here through the microphone playback, is taken out of what the
// system sound capture sends back, while a sound the computer itself plays passes unchanged.
// The figures are printed for the record; the test holds the limits: in the median 100 ms from
// the second second of talk on the voice is at least 25 dB down (27 to 34 dB were measured; the
// first second is only about 10 dB down while the canceller finds the echo and learns it, and
// on a loaded machine a starved playback lets stretches through until it finds it again), and
// the host's tone passes within 2 dB while the technician is silent.

#include <gtest/gtest.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ev/mikrofon/mic_playback.h"
#include "ev/mikrofon/opus_packet_decoder.h"
#include "ev/ses/echo_canceller.h"
#include "ev/ses/echo_reference.h"
#include "ev/ses/system_audio_capture.h"
#include "speech_like.h"

namespace bz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr float TONE_LEVEL = 0.25f;
constexpr double TONE_HZ = 1000;

double decibels(double ratio) { return 10 * std::log10(ratio); }

double mean_square(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double{x} * x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// CPU time of a thread, in seconds.
double thread_cpu(std::thread& t) {
  clockid_t clock;
  if (pthread_getcpuclockid(t.native_handle(), &clock) != 0) return 0;
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct FreeSimple {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};

// Another program's sound: a 1 kHz tone on the default sink while `on`, silence otherwise,
// written in 10 ms blocks that the server's flow control paces.
void play_host_sound(const std::atomic<bool>& on, const std::atomic<bool>& done) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.channels = 2;
  spec.rate = 48000;
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = 1920 * sizeof(float);  // 20 ms
  int error = 0;
  std::unique_ptr<pa_simple, FreeSimple> stream(pa_simple_new(
      nullptr, "echo test", PA_STREAM_PLAYBACK, nullptr, "host", &spec, nullptr, &attr, &error));
  ASSERT_TRUE(stream) << pa_strerror(error);
  std::vector<float> block(960);
  std::size_t n = 0;
  while (!done) {
    for (std::size_t i = 0; i < 480; ++i, ++n) {
      const float v = on ? TONE_LEVEL * static_cast<float>(std::sin(2 * std::numbers::pi * TONE_HZ *
                                                                    static_cast<double>(n) / 48000.0))
                         : 0.0f;
      block[2 * i] = block[2 * i + 1] = v;
    }
    ASSERT_EQ(pa_simple_write(stream.get(), block.data(), block.size() * sizeof(float), &error), 0)
        << pa_strerror(error);
  }
}

// What the two workers report about their own end.
struct EndReports final : mikrofon::MicrophoneReport, ses::SoundReport {
  void microphone_packets(std::uint32_t) override {}
  void microphone_failed(std::string text) override {
    std::lock_guard lock(mutex);
    microphone_failure = std::move(text);
  }
  void sound_ended(std::string text) override {
    std::lock_guard lock(mutex);
    sound_end = std::move(text);
  }
  std::mutex mutex;
  std::string sound_end;
  std::string microphone_failure;
};

struct Received {
  Clock::time_point at;
  std::vector<float> left;
};

TEST(EchoCancelPulse, TheTechniciansVoiceIsRemovedAndTheHostsOwnSoundPasses) {
  auto reports = std::make_shared<EndReports>();
  auto reference = std::make_shared<ses::EchoReference>();

  auto [samples, samples_in] = mikrofon::make_sample_channel();
  std::thread player(mikrofon::mic_playback_thread, std::move(samples_in), reports,
                     mikrofon::pulse_default_sink(), reference);
  std::atomic<bool> stop{false}, enabled{true};
  auto [packets, packets_in] = ses::make_audio_packet_queue();
  std::thread capture([&, packets = std::move(packets)]() mutable {
    ses::run_system_audio_capture(
        std::move(packets), stop, enabled, *reports, ses::pulse_default_monitor(), {},
        {.reference = reference, .make_canceller = ses::make_webrtc_echo_canceller});
  });
  std::atomic<bool> host_on{false}, host_done{false};
  std::thread host(play_host_sound, std::cref(host_on), std::cref(host_done));

  auto decoder = mikrofon::OpusPacketDecoder::create();
  ASSERT_TRUE(decoder.ok());
  std::vector<Received> received;
  auto take_packets = [&] {
    while (auto packet = packets_in.try_take()) {
      auto decoded = decoder->decode(*packet);
      if (!decoded) continue;
      Received r{Clock::now(), {}};
      for (std::size_t i = 0; i < decoded->size(); i += 2) r.left.push_back((*decoded)[i]);
      received.push_back(std::move(r));
    }
  };

  // The null sink starts in long blocks and shortens them for the monitor only after its first
  // one: talk once the capture delivers sound.
  const auto limit = Clock::now() + 10s;
  while (received.size() < 5) {
    ASSERT_LT(Clock::now(), limit) << "no sound captured";
    std::this_thread::sleep_for(10ms);
    take_packets();
  }
  received.clear();

  // The technician speaks for 6 s (the host silent), then is silent (the microphone track goes
  // on with silence) while the host plays a tone for 3 s, then both at once for 3 s.
  constexpr int TALK_BLOCKS = 300, TONE_BLOCKS = 150, BOTH_BLOCKS = 150;
  testing::SpeechLike voice;
  std::vector<float> spoken;  // the voice as played, one channel
  std::vector<double> cpu_marks;
  const auto start = Clock::now();
  for (int b = 0; b < TALK_BLOCKS + TONE_BLOCKS + BOTH_BLOCKS; ++b) {
    const bool talking = b < TALK_BLOCKS || b >= TALK_BLOCKS + TONE_BLOCKS;
    host_on = b >= TALK_BLOCKS;
    if (b % 50 == 0) cpu_marks.push_back(thread_cpu(capture));
    std::vector<float> block(1920, 0.0f);
    for (std::size_t i = 0; i < 960; ++i) {
      const float v = talking ? voice.next() : 0.0f;
      block[2 * i] = block[2 * i + 1] = v;
      if (b < TALK_BLOCKS) spoken.push_back(v);
    }
    samples.try_send(std::move(block));
    std::this_thread::sleep_until(start + (b + 1) * 20ms);  // the microphone's own pace
    take_packets();
  }
  cpu_marks.push_back(thread_cpu(capture));
  stop = true;
  capture.join();
  host_done = true;
  host.join();
  samples.reset();
  player.join();
  take_packets();
  {
    std::lock_guard lock(reports->mutex);
    EXPECT_EQ(reports->sound_end, "durduruldu");
    EXPECT_EQ(reports->microphone_failure, "");
  }

  // What the technician received between two moments of the run, one channel.
  auto heard = [&](double from_s, double to_s) {
    std::vector<float> out;
    for (const auto& r : received) {
      const double t = std::chrono::duration<double>(r.at - start).count();
      if (t >= from_s && t < to_s) out.insert(out.end(), r.left.begin(), r.left.end());
    }
    return out;
  };
  const double voice_power = mean_square(spoken);
  ASSERT_GT(voice_power, 1e-4);

  std::printf("voice removed, per second of talk:");
  for (int s = 0; s < 6; ++s) {
    std::printf(" %.1f", decibels(voice_power / mean_square(heard(s, s + 0.9))));
  }
  const double removed_all = decibels(voice_power / mean_square(heard(0.0, 5.9)));
  const double removed = decibels(voice_power / mean_square(heard(3.0, 5.9)));
  // How far down the voice is in each 100 ms from the second second of talk on: the median says
  // how the canceller does once it has found the echo, whatever glitches the loaded machine adds
  // (a late wake-up that starves the playback makes it find the echo again).
  std::vector<double> windows;
  for (int w = 10; w < 59; ++w) {
    windows.push_back(decibels(voice_power / mean_square(heard(w * 0.1, w * 0.1 + 0.1))));
  }
  std::sort(windows.begin(), windows.end());
  const double median = windows[windows.size() / 2];
  const double quarter = windows[windows.size() / 4];
  const double tone_change = decibels(mean_square(heard(6.5, 8.9)) / (TONE_LEVEL * TONE_LEVEL / 2));
  const double tone_while_talking =
      decibels(mean_square(heard(9.5, 11.9)) / (TONE_LEVEL * TONE_LEVEL / 2));
  std::printf(" dB\nvoice removed over the whole talk: %.1f dB, from its fourth second on: %.1f dB; "
              "per 100 ms from the second second on: median %.1f dB, lower quarter %.1f dB; "
              "host tone alone: %+.2f dB; host tone while the technician talks: %+.2f dB\n",
              removed_all, removed, median, quarter, tone_change, tone_while_talking);
  std::printf("capture thread CPU, per second:");
  for (std::size_t i = 1; i < cpu_marks.size(); ++i) {
    std::printf(" %.3f", cpu_marks[i] - cpu_marks[i - 1]);
  }
  std::printf(" core\n");

  EXPECT_GE(median, 25.0);
  EXPECT_LE(std::fabs(tone_change), 2.0);
}

}  // namespace
}  // namespace bz
