#pragma once
// `mic_sample_channel`: a bounded channel of decoded sample blocks from the decoding task to the
// playback thread. The sender only ever tries to send; the receiver waits with a time limit.
// Dropping the last sending end is the thread's stop signal.

#include <cstddef>
#include <utility>
#include <vector>

#include "ortak/thread_channel.h"

namespace bz::mikrofon {

inline constexpr std::size_t MIC_SAMPLE_CHANNEL_CAPACITY = 50;

using SampleBlock = std::vector<float>;  // interleaved 48 kHz stereo
using SampleSender = ThreadChannelSender<SampleBlock>;
using SampleReceiver = ThreadChannelReceiver<SampleBlock>;

inline std::pair<SampleSender, SampleReceiver> make_sample_channel(
    std::size_t capacity = MIC_SAMPLE_CHANNEL_CAPACITY) {
  return make_thread_channel<SampleBlock>(capacity);
}

}  // namespace bz::mikrofon
