#include "ev/ses/system_audio_capture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "ev/ses/audio_levels.h"
#include "ev/ses/opus_packet_encoder.h"

namespace bz::ses {

namespace {

constexpr const char* STOPPED = "durduruldu";
constexpr const char* QUEUE_CLOSED = "kanal kapandı";

// Sleeps `pause`, waking early when the stop flag is set.
void pause_unless_stopped(std::chrono::milliseconds pause, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!stop.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

enum class LoopEnd { SOUND_OFF, STOPPED, QUIET };

// Cleans every complete frame and, when `send`, encodes and sends it; fails only when the
// receiving end is gone.
Result<void> encode_ready(AudioFramer& framer, EchoRemover& echo, OpusPacketEncoder& encoder,
                          AudioPacketSender& packets, std::vector<float>& frame, bool send) {
  for (;;) {
    const std::size_t queued = framer.buffered_floats() / 2;
    if (!framer.pop_frame(frame)) return {};
    echo.remove(frame, queued);
    if (!send) continue;
    raise_audio_peak_level(frame_peak(frame));
    auto packet = encoder.encode(frame);
    if (packet.empty()) continue;  // an encoder failure drops this packet only
    if (packets.try_put(std::move(packet)) == PutResult::CLOSED) {
      return fail(QUEUE_CLOSED);
    }
    // FULL: the technician's side is behind; the packet is dropped and capture goes on.
  }
}

Result<LoopEnd> capture_loop(AudioCapture& capture, EchoRemover& echo, OpusPacketEncoder& encoder,
                             AudioPacketSender& packets, const std::atomic<bool>& stop,
                             const std::atomic<bool>& audio_enabled, PlaybackActivity* activity,
                             std::chrono::milliseconds quiet_close) {
  AudioFramer framer(capture.format());
  echo.restart();
  std::vector<float> frame;
  std::optional<std::chrono::steady_clock::time_point> quiet_since;
  for (;;) {
    if (!audio_enabled.load()) return LoopEnd::SOUND_OFF;
    if (activity && !activity->playing()) {
      const auto now = std::chrono::steady_clock::now();
      if (!quiet_since) quiet_since = now;
      if (now - *quiet_since >= quiet_close) return LoopEnd::QUIET;
    } else {
      quiet_since.reset();
    }
    auto chunk = capture.read();
    if (!chunk.ok()) return fail(chunk.error());
    if (*chunk) {
      const std::size_t before = framer.buffered_floats();
      framer.push((*chunk)->data, (*chunk)->frames, (*chunk)->silent);
      echo.captured((*chunk)->played_at, (framer.buffered_floats() - before) / 2);
      // Only the technician's own voice plays: the canceller learns it, nothing goes out.
      const bool send = !activity || activity->others_playing();
      if (auto sent = encode_ready(framer, echo, encoder, packets, frame, send); !sent.ok()) {
        return fail(sent.error());
      }
    }
    if (stop.load()) return LoopEnd::STOPPED;
  }
}

}  // namespace

void run_system_audio_capture(AudioPacketSender packets, const std::atomic<bool>& stop,
                              const std::atomic<bool>& audio_enabled, SoundReport& report,
                              const AudioCaptureOpener& open, AudioCaptureTiming timing,
                              EchoSource echo_source, const PlaybackActivityOpener& activity) {
  auto finish = [&](std::string text) {
    packets.reset();  // the sending end goes with the thread
    report.sound_ended(std::move(text));
  };
  auto encoder = OpusPacketEncoder::create();
  if (!encoder.ok()) return finish(encoder.error());
  EchoRemover echo(std::move(echo_source.reference), std::move(echo_source.make_canceller));
  // Opened when sound is first switched on; a failure is tried again at the next opening.
  std::unique_ptr<PlaybackActivity> watcher;

  for (;;) {
    if (stop.load()) return finish(STOPPED);
    while (!audio_enabled.load()) {
      if (stop.load()) return finish(STOPPED);
      std::this_thread::sleep_for(timing.idle_poll);
    }
    if (stop.load()) return finish(STOPPED);
    if (activity && !watcher) {
      if (auto opened = activity(); opened.ok()) watcher = std::move(*opened);
    }
    if (watcher && !watcher->playing()) {
      // Nothing plays: no capture is open; a starting stream wakes the wait at once.
      watcher->wait_playing(timing.idle_poll);
      continue;
    }

    std::string failure;
    if (auto capture = open(); !capture.ok()) {
      failure = capture.error();
    } else {
      audio_self_excluded.store((*capture)->excludes_own_output());
      auto end = capture_loop(**capture, echo, *encoder, packets, stop, audio_enabled,
                              watcher.get(), timing.quiet_close);
      capture->reset();  // stop and release the device before anything else
      if (end.ok()) continue;
      failure = end.error();
    }
    if (failure == QUEUE_CLOSED) return finish(failure);
    // Anything else, a missing output device included, is retried; the text is not shown.
    pause_unless_stopped(timing.retry_pause, stop);
  }
}

void system_audio_capture(AudioPacketSender packets, std::shared_ptr<std::atomic<bool>> stop,
                          std::shared_ptr<std::atomic<bool>> audio_enabled,
                          std::shared_ptr<SoundReport> report,
                          std::shared_ptr<const EchoReference> played) {
  run_system_audio_capture(std::move(packets), *stop, *audio_enabled, *report,
                           pulse_default_monitor(), {},
                           {.reference = std::move(played),
                            .make_canceller = make_webrtc_echo_canceller},
                           pulse_playback_activity());
}

}  // namespace bz::ses
