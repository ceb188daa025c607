#pragma once
// Plays the technician's microphone on this computer: a task decodes the remote Opus track and a
// thread plays the samples on the default output through a small jitter queue.

#include <asio/awaitable.hpp>

#include <memory>

#include "ev/mikrofon/audio_playback.h"
#include "ev/mikrofon/microphone_report.h"
#include "ev/mikrofon/sample_channel.h"
#include "ev/ses/played_sound.h"

namespace bz::mikrofon {

// Reads the technician's packets until they end, reporting the count of decoded packets; the
// playback thread's failure, if any, is reported once the packets have ended. What is played is
// told to `played` (may be empty), so the system sound capture can take it out again.
asio::awaitable<void> mic_playback_task(PacketSource next_packet,
                                        std::shared_ptr<MicrophoneReport> report,
                                        std::shared_ptr<ses::PlayedSoundSink> played);

// The same on any output.
asio::awaitable<void> mic_playback_task(PacketSource next_packet,
                                        std::shared_ptr<MicrophoneReport> report,
                                        PlaybackOpener open,
                                        std::shared_ptr<ses::PlayedSoundSink> played = nullptr);

// Plays what arrives on `samples` until the sender is gone, telling `played` (may be empty)
// what was written and when it will be heard. On a failure it keeps taking and dropping blocks
// until then, and only then reports the failure.
void mic_playback_thread(SampleReceiver samples, std::shared_ptr<MicrophoneReport> report,
                         PlaybackOpener open, std::shared_ptr<ses::PlayedSoundSink> played);

}  // namespace bz::mikrofon
