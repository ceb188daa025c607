// The echo canceller against a private PulseAudio with a null sink (scripts/with-pulse.sh): the
// technician's voice, played here through the microphone playback, is taken out of what the
// system sound capture sends back, while a sound the computer itself plays passes unchanged.
// The figures are printed for the record; the test holds the limits: in the median 100 ms of
// captured sound from the second second of talk on the voice is at least 25 dB down (27 to
// 34 dB were measured; the first second is only about 10 dB down while the canceller finds the
// echo and learns it, and on a loaded machine a starved playback lets stretches through until
// it finds it again), and the host's tone passes within 2 dB while the technician is silent.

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
#include "other_program_stream.h"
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

// Another program's sound: a 1 kHz tone on the default sink while `on`, silence otherwise,
// written in 10 ms blocks that the server's flow control paces.
void play_host_sound(const std::atomic<bool>& on, const std::atomic<bool>& done) {
  // 200 ms ahead: on a loaded machine a shorter lead let this player itself run dry, and the
  // gaps in its tone were counted against the canceller.
  auto stream = testing::open_other_program_stream(200ms);
  ASSERT_TRUE(stream.ok()) << stream.error();
  int error = 0;
  std::vector<float> block(960);
  std::size_t n = 0;
  while (!done) {
    for (std::size_t i = 0; i < 480; ++i, ++n) {
      const float v = on ? TONE_LEVEL * static_cast<float>(std::sin(2 * std::numbers::pi * TONE_HZ *
                                                                    static_cast<double>(n) / 48000.0))
                         : 0.0f;
      block[2 * i] = block[2 * i + 1] = v;
    }
    ASSERT_EQ(pa_simple_write(stream->get(), block.data(), block.size() * sizeof(float), &error), 0)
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

// The technician's voice arrives in blocks of the page's packets: 60 ms where the page took the
// host's a=ptime (Chromium does), 20 ms, a browser's default, where it did not.
class EchoCancelPulse : public ::testing::TestWithParam<int> {};

TEST_P(EchoCancelPulse, TheTechniciansVoiceIsRemovedAndTheHostsOwnSoundPasses) {
  const int block_ms = GetParam();
  const std::size_t block_frames = static_cast<std::size_t>(48 * block_ms);
  const int second_blocks = (1000 + block_ms - 1) / block_ms;  // a second, or just past it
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
        {.reference = reference, .make_canceller = ses::make_webrtc_echo_canceller},
        ses::pulse_playback_activity());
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
  // on with silence) while the host plays a tone for 3 s, then both at once for 3 s. A loaded
  // machine stretches the run: each stretch lasts at least its time, a late block is followed by
  // the next at the microphone's pace rather than in a burst, and the moments each stretch
  // really began are kept (below, what arrived is judged by them, never by the nominal times).
  const int TALK_BLOCKS = 6000 / block_ms, TONE_BLOCKS = 3000 / block_ms,
            BOTH_BLOCKS = 3000 / block_ms;
  testing::SpeechLike voice;
  std::vector<float> spoken;  // the voice as played, one channel
  std::vector<double> cpu_marks;
  const auto start = Clock::now();
  Clock::time_point talk_second{}, tone_start{}, both_start{}, end{};
  auto deadline = start;
  for (int b = 0; b < TALK_BLOCKS + TONE_BLOCKS + BOTH_BLOCKS; ++b) {
    const bool talking = b < TALK_BLOCKS || b >= TALK_BLOCKS + TONE_BLOCKS;
    if (b == second_blocks) talk_second = Clock::now();
    if (b == TALK_BLOCKS) tone_start = Clock::now();
    if (b == TALK_BLOCKS + TONE_BLOCKS) both_start = Clock::now();
    host_on = b >= TALK_BLOCKS;
    if (b % second_blocks == 0) cpu_marks.push_back(thread_cpu(capture));
    std::vector<float> block(2 * block_frames, 0.0f);
    for (std::size_t i = 0; i < block_frames; ++i) {
      const float v = talking ? voice.next() : 0.0f;
      block[2 * i] = block[2 * i + 1] = v;
      if (b < TALK_BLOCKS) spoken.push_back(v);
    }
    samples.try_send(std::move(block));
    const std::chrono::milliseconds pace{block_ms};  // the microphone's own
    deadline = std::max(deadline + pace, Clock::now() - pace);
    std::this_thread::sleep_until(deadline);
    take_packets();
  }
  end = Clock::now();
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

  // The packets that arrived between two moments of the run.
  auto arrived = [&](Clock::time_point from, Clock::time_point to) {
    std::vector<const Received*> out;
    for (const auto& r : received) {
      if (r.at >= from && r.at < to) out.push_back(&r);
    }
    return out;
  };
  auto joined = [](const std::vector<const Received*>& packets, std::size_t first,
                   std::size_t count) {
    std::vector<float> out;
    for (std::size_t i = first; i < std::min(first + count, packets.size()); ++i) {
      out.insert(out.end(), packets[i]->left.begin(), packets[i]->left.end());
    }
    return out;
  };
  auto heard = [&](Clock::time_point from, Clock::time_point to) {
    const auto packets = arrived(from, to);
    return joined(packets, 0, packets.size());
  };
  // The tone's amplitude in one packet (its 1 kHz component).
  auto tone_amplitude = [](const std::vector<float>& v) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double phase = 2 * std::numbers::pi * TONE_HZ * static_cast<double>(i) / 48000.0;
      re += v[i] * std::cos(phase);
      im += v[i] * std::sin(phase);
    }
    return v.empty() ? 0.0 : 2 * std::sqrt(re * re + im * im) / static_cast<double>(v.size());
  };
  const auto second = [&](double s) {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  const double voice_power = mean_square(spoken);
  ASSERT_GT(voice_power, 1e-4);

  std::printf("run stretched to %.1f s (12 s unloaded); voice removed, per second of talk:",
              std::chrono::duration<double>(end - start).count());
  for (int s = 0; s < 6; ++s) {
    const auto to = std::min(second(s + 0.9), tone_start);
    if (second(s) < to) std::printf(" %.1f", decibels(voice_power / mean_square(heard(second(s), to))));
  }
  const double removed_all = decibels(voice_power / mean_square(heard(start, tone_start)));
  // How far down the voice is in each 100 ms of captured sound (five packets, in the order they
  // came) from the second second of talk on: the median says how the canceller does once it has
  // found the echo, whatever glitches the loaded machine adds (a late wake-up that starves the
  // playback makes it find the echo again). Counted in packets, not in moments of arrival: a
  // capture that a loaded machine delays hands several over at once, and stretches of the clock
  // with none must not count as silence.
  const auto talk = arrived(talk_second, tone_start);
  std::vector<double> windows;
  for (std::size_t first = 0; first + 5 <= talk.size(); first += 5) {
    windows.push_back(decibels(voice_power / mean_square(joined(talk, first, 5))));
  }
  ASSERT_GE(windows.size(), 40u) << "too little sound arrived while the technician talked";
  std::sort(windows.begin(), windows.end());
  const double median = windows[windows.size() / 2];
  const double quarter = windows[windows.size() / 4];
  // The host's tone alone, from half a second after it began (the capture's delay) until the
  // technician talks again. Packets without the tone at all (the capture's delay still bringing
  // the silence before it) are left out, but only a few may be: a canceller that took the tone
  // out would leave none.
  std::vector<const Received*> with_tone;
  const auto tone_alone = arrived(tone_start + 500ms, both_start);
  for (const Received* r : tone_alone) {
    if (tone_amplitude(r->left) > TONE_LEVEL / 8) with_tone.push_back(r);
  }
  ASSERT_GE(tone_alone.size(), 50u) << "too little sound arrived while the host's tone played";
  EXPECT_GE(with_tone.size() * 4, tone_alone.size() * 3)
      << with_tone.size() << " of " << tone_alone.size() << " packets carried the host's tone";
  const double tone_change = decibels(mean_square(joined(with_tone, 0, with_tone.size())) /
                                      (TONE_LEVEL * TONE_LEVEL / 2));
  const double tone_while_talking =
      decibels(mean_square(heard(both_start + 500ms, end)) / (TONE_LEVEL * TONE_LEVEL / 2));
  std::printf(" dB\nvoice removed over the whole talk: %.1f dB; per 100 ms from the second "
              "second on: median %.1f dB, lower quarter %.1f dB; host tone alone: %+.2f dB; host "
              "tone while the technician talks: %+.2f dB\n",
              removed_all, median, quarter, tone_change, tone_while_talking);
  std::printf("capture thread CPU, per second:");
  for (std::size_t i = 1; i < cpu_marks.size(); ++i) {
    std::printf(" %.3f", cpu_marks[i] - cpu_marks[i - 1]);
  }
  std::printf(" core\n");

  EXPECT_GE(median, 25.0);
  EXPECT_LE(std::fabs(tone_change), 2.0);
}

INSTANTIATE_TEST_SUITE_P(PacketsOf, EchoCancelPulse, ::testing::Values(60, 20),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

}  // namespace
}  // namespace bz
