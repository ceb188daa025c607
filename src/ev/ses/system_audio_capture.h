#pragma once
// The system audio thread: captures what this computer plays while a technician is connected,
// encodes it as 20 ms Opus packets and offers them to the session's audio track writer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "ev/ses/audio_capture.h"
#include "ev/ses/echo_canceller.h"
#include "ev/ses/echo_reference.h"
#include "ev/ses/echo_remover.h"
#include "ev/ses/playback_activity.h"
#include "ev/ses/sound_report.h"
#include "ortak/bounded_queue.h"

namespace bz::ses {

inline constexpr std::size_t AUDIO_PACKET_QUEUE_CAPACITY = 50;

using AudioPacketSender = QueueSender<std::vector<std::uint8_t>>;
using AudioPacketReceiver = QueueReceiver<std::vector<std::uint8_t>>;

// `audio_packet_queue`: the thread holds the sending end, the track writer the receiving end.
inline std::pair<AudioPacketSender, AudioPacketReceiver> make_audio_packet_queue() {
  return make_bounded_queue<std::vector<std::uint8_t>>(AUDIO_PACKET_QUEUE_CAPACITY);
}

struct AudioCaptureTiming {
  std::chrono::milliseconds idle_poll{200};  // while sound is switched off
  std::chrono::milliseconds retry_pause{1000};
  // How long the capture stays open after the last playback stream stopped, for what the output
  // still plays from its buffer.
  std::chrono::milliseconds quiet_close{500};
};

// What this program itself plays, to be taken out of the capture again: the reference the
// microphone playback writes, and the canceller to use (made once the reference carries sound).
// No reference: the capture goes out as it is.
struct EchoSource {
  std::shared_ptr<const EchoReference> reference;
  EchoCancellerFactory make_canceller;
};

// Thread body on PulseAudio's default sink monitor, with `played` (this program's microphone
// playback) cancelled out of it. Ends when `stop` is set ("durduruldu") or the receiving end is
// gone ("kanal kapandı"), and only then reports the end text.
void system_audio_capture(AudioPacketSender packets, std::shared_ptr<std::atomic<bool>> stop,
                          std::shared_ptr<std::atomic<bool>> audio_enabled,
                          std::shared_ptr<SoundReport> report,
                          std::shared_ptr<const EchoReference> played);

// The same on any source, with its pauses and its echo source. With `activity`, the capture is
// open only while something plays (and `quiet_close` after): no packets go out meanwhile, and
// the technician's page hears silence as it does between packets. A watcher that cannot be
// opened leaves the capture open all the time, as without one.
void run_system_audio_capture(AudioPacketSender packets, const std::atomic<bool>& stop,
                              const std::atomic<bool>& audio_enabled, SoundReport& report,
                              const AudioCaptureOpener& open, AudioCaptureTiming timing = {},
                              EchoSource echo_source = {},
                              const PlaybackActivityOpener& activity = {});

}  // namespace bz::ses
