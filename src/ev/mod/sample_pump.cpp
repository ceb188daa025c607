#include "ev/mod/sample_pump.h"

#include <utility>

namespace bz::mod {

asio::awaitable<void> sample_pump(ses::AudioPacketReceiver packets,
                                  std::shared_ptr<LocalTrack> track,
                                  std::shared_ptr<SupportSession> session, AudioLevels levels) {
  std::uint32_t written = 0;
  for (;;) {
    auto packet = co_await packets.take();
    if (!packet) break;
    if (!track->write_sample(*packet, AUDIO_SAMPLE_DURATION).ok()) break;
    ++written;
    if (written % AUDIO_FIGURES_EVERY != 0) continue;
    const float peak = levels.take_peak ? levels.take_peak() : 0.0f;
    const bool excluded = levels.self_excluded ? levels.self_excluded() : false;
    auto status = session->status.lock();
    status->ses_paket = written;
    status->ses_tepe = peak;
    status->ses_surec_disi = excluded;
  }
  packets.reset();  // now, not when the frame is freed: the audio thread stops on it
}

}  // namespace bz::mod
