#include "ev/mikrofon/mic_playback.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ev/mikrofon/jitter_queue.h"
#include "ev/mikrofon/opus_packet_decoder.h"
#include "ev/ses/audio_framer.h"
#include "ortak/runtime.h"

namespace bz::mikrofon {

namespace {

constexpr std::chrono::milliseconds RECEIVE_LIMIT{10};
// A device stream that has had nothing to play for this long is closed, and opened again with the
// next sound: while the technician's microphone is silent (its page sends no packets then), no
// playback stream runs here, so the system sound capture need not run either.
constexpr std::chrono::milliseconds CLOSE_WHEN_SILENT{1000};
// A decoded block whose peak stays below this (-80 dBFS) carries silence: it is counted but not
// played, as if it had not come. The page's microphone without DTX, or DTX's comfort-noise
// packets, would otherwise keep a playback stream, its echo cancelling and the system sound's
// capture running for nothing audible.
constexpr float SILENCE_PEAK = 1e-4f;
// How long the thread waits for samples while the device is closed; a block wakes it at once.
constexpr std::chrono::milliseconds CLOSED_RECEIVE_LIMIT{1000};
// While the jitter queue waits for sound, an open device stream with less than this ahead of it
// (the sink's own latency included: about 10 ms on a null sink; a sink whose own latency is above
// this never gets the silence) is given PAD_FRAMES of silence, so it cannot run dry before the
// next wake-up. PulseAudio stops a stream that ran dry and starts it again once more arrives, at
// a moment the client learns only late; the echo canceller, which places each written frame right
// after the one before, then lost the played sound's place at every restart (on a loaded machine a
// hundred times in ten seconds of talk). Fed, the stream's clock runs on as a device's does,
// through pauses between words too. It costs at most one block of delay, and only when the stream
// was about to run dry. Only once the stream's figure has shown this much ahead: PipeWire's
// PulseAudio server reports next to nothing queued for a new stream's first blocks, and silence
// given then only delayed the sound (the echo canceller did worse: 25.3 dB against 27.7).
constexpr std::chrono::milliseconds KEEP_AHEAD{20};
constexpr std::size_t PAD_FRAMES = 480;  // 10 ms

// Should the task's frame go away before the track ends (the run time stopping), the thread is
// left to finish alone: it ends once the sending end, destroyed right after, is gone.
struct DetachedUnlessJoined {
  std::thread thread;
  ~DetachedUnlessJoined() {
    if (thread.joinable()) thread.detach();
  }
};

// Plays until the sender is gone (success) or the device fails (its text); tells `played` what
// was written and when it will be heard.
Result<void> play(SampleReceiver& samples, const PlaybackOpener& open, ses::PlayedSoundSink* played) {
  auto opened = open();
  if (!opened.ok()) return fail(opened.error());
  std::unique_ptr<PlaybackStream> stream = std::move(*opened);
  auto last_write = std::chrono::steady_clock::now();
  bool figure_shown = false;  // the stream's latency figure has reached KEEP_AHEAD
  JitterQueue queue;
  SampleBlock block;
  std::vector<float> out;
  // The stream's figure, read before every write; it also notes once the figure has shown the
  // stream KEEP_AHEAD ahead.
  auto read_room = [&]() -> Result<PlaybackRoom> {
    auto room = stream->room();
    if (!room.ok()) return fail("aygıt kesildi");
    if (room->queued >= KEEP_AHEAD) figure_shown = true;
    return room;
  };
  // Writes `out`, heard `queued` from now, and tells the reference (silence included, so the
  // next sound's place follows from it).
  auto write_out = [&](std::chrono::microseconds queued) -> Result<void> {
    const auto heard_at = std::chrono::steady_clock::now() + queued;
    if (auto written = stream->write(out); !written.ok()) return fail("aygıt kesildi");
    if (played) played->played(out, heard_at);
    return {};
  };
  for (;;) {
    const auto status = samples.receive_for(stream ? RECEIVE_LIMIT : CLOSED_RECEIVE_LIMIT, block);
    if (status == SampleReceiver::Status::CLOSED) return {};
    if (status == SampleReceiver::Status::ITEM) {
      queue.append(block);
      while (samples.try_receive(block) == SampleReceiver::Status::ITEM) queue.append(block);
    }
    queue.trim();
    const std::size_t playable = queue.playable_frames();
    if (playable == 0) {
      if (!stream) continue;
      if (std::chrono::steady_clock::now() - last_write >= CLOSE_WHEN_SILENT) {
        if (queue.size() == 0) stream.reset();  // what was written has long been heard
        continue;
      }
      auto room = read_room();
      if (!room.ok()) return fail(room.error());
      if (room->queued >= KEEP_AHEAD || !figure_shown) continue;
      out.assign(2 * PAD_FRAMES, 0.0f);
      if (auto written = write_out(room->queued); !written.ok()) return written;
      continue;
    }
    if (!stream) {
      auto again = open();
      if (!again.ok()) return fail(again.error());
      stream = std::move(*again);
      figure_shown = false;
    }
    auto room = read_room();
    if (!room.ok()) return fail(room.error());
    // All that may be played goes to the device, whose write waits for room: holding back on
    // the device's own fill estimate left a stream that had run dry silent for good.
    out.resize(2 * playable);
    queue.take(out);
    if (auto written = write_out(room->queued); !written.ok()) return written;
    last_write = std::chrono::steady_clock::now();
  }
}

}  // namespace

void mic_playback_thread(SampleReceiver samples, std::shared_ptr<MicrophoneReport> report,
                         PlaybackOpener open, std::shared_ptr<ses::PlayedSoundSink> played) {
  auto result = play(samples, open, played.get());
  if (result.ok()) return;
  // The device is released (play's stream is gone); take and drop until the task lets go, so
  // the text appears when the track has ended.
  SampleBlock block;
  while (samples.receive_for(RECEIVE_LIMIT, block) != SampleReceiver::Status::CLOSED) {
  }
  report->microphone_failed(result.error());
}

asio::awaitable<void> mic_playback_task(PacketSource next_packet,
                                        std::shared_ptr<MicrophoneReport> report,
                                        PlaybackOpener open,
                                        std::shared_ptr<ses::PlayedSoundSink> played) {
  auto decoder = OpusPacketDecoder::create();
  if (!decoder.ok()) {
    report->microphone_failed(decoder.error());
    co_return;
  }
  auto [sender, receiver] = make_sample_channel();
  DetachedUnlessJoined player{
      std::thread(mic_playback_thread, std::move(receiver), report, std::move(open),
                  std::move(played))};

  std::uint32_t count = 0;
  for (;;) {
    // The adapter reports a track that can deliver no more as an empty result; transient read
    // trouble stays inside the adapter.
    auto packet = co_await next_packet();
    if (!packet) break;
    auto samples = decoder->decode(*packet);
    if (!samples) continue;  // empty or undecodable: skipped, not counted
    ++count;
    if (count == 1 || count % 25 == 0) report->microphone_packets(count);
    if (ses::frame_peak(*samples) < SILENCE_PEAK) continue;
    sender.try_send(std::move(*samples));  // full or gone: this block is dropped
  }
  report->microphone_packets(count);
  sender.reset();  // the thread's stop signal
  // Joined off the run time's threads: the thread ends within one receive limit, or after the
  // device's last write.
  auto join = [p = std::make_shared<std::thread>(std::move(player.thread))] { p->join(); };
  co_await run_blocking(std::move(join));
}

asio::awaitable<void> mic_playback_task(PacketSource next_packet,
                                        std::shared_ptr<MicrophoneReport> report,
                                        std::shared_ptr<ses::PlayedSoundSink> played) {
  return mic_playback_task(std::move(next_packet), std::move(report), pulse_default_sink(),
                           std::move(played));
}

}  // namespace bz::mikrofon
