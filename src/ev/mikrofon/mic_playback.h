#pragma once
// Plays the technician's microphone on this computer: a task decodes the remote Opus track and a
// thread plays the samples on the default output through a small jitter queue.

#include <asio/awaitable.hpp>

#include <memory>

#include "ev/mikrofon/audio_playback.h"
#include "ev/mikrofon/sample_channel.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/support_session.h"
#include "ev/ses/played_sound.h"

namespace bz::mikrofon {

// Reads `track` until it ends, counting decoded packets in "mikrofon_paket"; the playback
// thread's failure, if any, reaches "mikrofon_hata" once the track has ended. What is played is
// told to `played` (may be empty), so the system sound capture can take it out again.
asio::awaitable<void> mic_playback_task(std::shared_ptr<mod::RemoteTrack> track,
                                        std::shared_ptr<mod::SupportSession> session,
                                        std::shared_ptr<ses::PlayedSoundSink> played);

// The same on any output.
asio::awaitable<void> mic_playback_task(std::shared_ptr<mod::RemoteTrack> track,
                                        std::shared_ptr<mod::SupportSession> session,
                                        PlaybackOpener open,
                                        std::shared_ptr<ses::PlayedSoundSink> played = nullptr);

// Plays what arrives on `samples` until the sender is gone, telling `played` (may be empty)
// what was written and when it will be heard. On a failure it keeps taking and dropping blocks
// until then, and only then writes the failure to "mikrofon_hata".
void mic_playback_thread(SampleReceiver samples, std::shared_ptr<mod::SupportSession> session,
                         PlaybackOpener open, std::shared_ptr<ses::PlayedSoundSink> played);

}  // namespace bz::mikrofon
