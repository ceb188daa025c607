#pragma once
// What the host reads from the technician's SDP offer and how it mends webrtcbin's answer.
//
// Payload types come from the offer: the offering browser numbers its formats itself (Chromium
// gives H.264 42e01f packetization-mode 1 as 108, its 102 is another profile), and the answer
// must use the offer's numbers. webrtcbin 1.22 drops profile-level-id from the answer's fmtp and
// names the tracks after its transceivers, so the answer's fmtp and msid lines are rewritten
// before it is set as the local description.

#include <gst/sdp/sdp.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ev/mod/peer_connection.h"

namespace bz::webrtc {

// The receiver's playout delay as an RTP header extension (three bytes: the smallest and largest
// delay in 10 ms steps, 12 bits each). Chromium honours it; zero for both renders each frame as
// soon as it is decoded, without the jitter buffer's smoothing delay.
inline constexpr std::string_view PLAYOUT_DELAY_EXTENSION_URI =
    "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";

struct OfferFormats {
  std::optional<int> video_payload_type;  // H.264 packetization-mode 1, constrained baseline
  std::optional<int> audio_payload_type;  // opus/48000/2
  std::optional<int> video_twcc_id;       // the offer's header-extension id for TWCC
  std::optional<int> audio_twcc_id;
  std::optional<int> video_playout_delay_id;  // the offer's id for the playout delay
};

OfferFormats read_offer_formats(const GstSDPMessage& offer);

struct AnswerTracks {
  const mod::LocalTrackSpec* video = nullptr;
  const mod::LocalTrackSpec* audio = nullptr;
  std::optional<int> video_payload_type;
  std::optional<int> audio_payload_type;
};

// The a=max-message-size of the answer's data section: the largest message the host takes. The
// SCTP transport sends at most the smaller of this and the offer's value (65,536 when the offer
// names none), so Chromium's 262,144 is reached and a peer that offers less is kept to its size.
inline constexpr std::size_t ANSWER_MAX_MESSAGE_SIZE = 262144;

// Rewrites the answer in place: the fmtp lines of our payload types, the packet duration asked of
// the other side (a=ptime, where the track names one), the msid of our tracks, only
// the header extensions the host uses (mid, rtp-stream-id, repaired-rtp-stream-id and the
// playout delay for video; TWCC for both), and the data section's a=max-message-size.
void rewrite_answer(GstSDPMessage& answer, const AnswerTracks& tracks);

// The value of one fmtp parameter ("packetization-mode"), lower-cased; empty when absent.
std::string fmtp_parameter(std::string_view fmtp, std::string_view name);

}  // namespace bz::webrtc
