#pragma once
// The system sound's way into the audio track: a task takes the Opus packets of the system audio
// thread and writes each as one 20 ms sample, and every 50 packets puts the sound's figures into
// the status record ("ses_paket", "ses_tepe", "ses_surec_disi").

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "ev/mod/peer_connection.h"
#include "ev/mod/support_session.h"
#include "ev/ses/system_audio_capture.h"

namespace bz::mod {

inline constexpr std::chrono::nanoseconds AUDIO_SAMPLE_DURATION{20'000'000};
inline constexpr std::uint32_t AUDIO_FIGURES_EVERY = 50;  // packets

// The process-wide figures the system audio thread keeps.
struct AudioLevels {
  // The highest sample magnitude since the last take, reset to 0 by the same take.
  std::function<float()> take_peak;
  // Whether the captured sound leaves out this program's own output.
  std::function<bool()> self_excluded;
};

// Runs until the queue closes or a write fails; then it releases the queue's receiving end, so
// the system audio thread sees it closed. Detached: nobody waits for it.
asio::awaitable<void> sample_pump(ses::AudioPacketReceiver packets,
                                  std::shared_ptr<LocalTrack> track,
                                  std::shared_ptr<SupportSession> session, AudioLevels levels);

}  // namespace bz::mod
