#pragma once
// An acoustic echo canceller as the system sound capture sees it: takes out of each captured
// 10 ms block what the reference predicts of it. The backend is echo_canceller_webrtc.cpp
// (WebRTC's audio processing module, chosen over Speex's by measurement: it removes far more of
// a played voice); tests may hand in others.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

namespace bz::ses {

inline constexpr std::size_t CANCEL_BLOCK_FRAMES = 480;  // 10 ms at 48 kHz

class EchoCanceller {
 public:
  virtual ~EchoCanceller() = default;
  // `capture`: one block of interleaved 48 kHz stereo (2 × CANCEL_BLOCK_FRAMES), cleaned in
  // place. `reference`: the mono samples that were played over the same stretch, or a little
  // earlier (the echo must follow its reference by 0 to about 40 ms). Blocks come in time order;
  // the canceller learns the echo path from them.
  virtual void process(std::span<float> capture, std::span<const float> reference) = 0;
};

using EchoCancellerFactory = std::function<std::unique_ptr<EchoCanceller>()>;

// WebRTC's acoustic echo canceller on 48 kHz stereo with a mono reference; nothing else of the
// audio processing module (no noise suppression, gain control or filters), so the host's own
// sound passes unchanged while the reference is silent.
std::unique_ptr<EchoCanceller> make_webrtc_echo_canceller();

}  // namespace bz::ses
