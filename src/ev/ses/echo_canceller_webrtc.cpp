// WebRTC audio processing backend of the echo canceller.
//
// The reference arrives already lined up with the capture (the sound time line), so the
// canceller runs in its plain mode with a stream delay of 0: its delay-agnostic mode with the
// longer filter costs more and, measured here, removed no more.

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>

#include "ev/ses/echo_canceller.h"

namespace bz::ses {

namespace {

constexpr int RATE = 48000;

class WebrtcEchoCanceller final : public EchoCanceller {
 public:
  WebrtcEchoCanceller() {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(false));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(false));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    apm_->echo_cancellation()->Enable(true);
    apm_->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    apm_->high_pass_filter()->Enable(false);
    apm_->noise_suppression()->Enable(false);
    apm_->gain_control()->Enable(false);
    apm_->voice_detection()->Enable(false);
    apm_->level_estimator()->Enable(false);
  }

  void process(std::span<float> capture, std::span<const float> reference) override {
    if (capture.size() < 2 * CANCEL_BLOCK_FRAMES || reference.size() < CANCEL_BLOCK_FRAMES) {
      return;
    }
    std::copy_n(reference.begin(), CANCEL_BLOCK_FRAMES, reverse_.begin());
    float* reverse[1] = {reverse_.data()};
    const webrtc::StreamConfig mono(RATE, 1), stereo(RATE, 2);
    apm_->ProcessReverseStream(reverse, mono, mono, reverse);

    for (std::size_t i = 0; i < CANCEL_BLOCK_FRAMES; ++i) {
      left_[i] = capture[2 * i];
      right_[i] = capture[2 * i + 1];
    }
    float* channels[2] = {left_.data(), right_.data()};
    apm_->set_stream_delay_ms(0);
    // On an error the block goes out as it was captured.
    if (apm_->ProcessStream(channels, stereo, stereo, channels) != webrtc::AudioProcessing::kNoError) {
      return;
    }
    for (std::size_t i = 0; i < CANCEL_BLOCK_FRAMES; ++i) {
      capture[2 * i] = left_[i];
      capture[2 * i + 1] = right_[i];
    }
  }

 private:
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  std::array<float, CANCEL_BLOCK_FRAMES> reverse_{};
  std::array<float, CANCEL_BLOCK_FRAMES> left_{};
  std::array<float, CANCEL_BLOCK_FRAMES> right_{};
};

}  // namespace

std::unique_ptr<EchoCanceller> make_webrtc_echo_canceller() {
  return std::make_unique<WebrtcEchoCanceller>();
}

}  // namespace bz::ses
