#pragma once
// The media the host sends on every connection attempt: one H.264 video track and one Opus audio
// track, each with a fresh random SSRC.

#include <cstdint>
#include <string_view>

#include "ev/mod/peer_connection.h"

namespace bz::mod {

inline constexpr std::string_view VIDEO_FMTP =
    "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";
// usedtx=1 asks the technician's page to send no packets while its microphone is silent (one
// every 400 ms): the host then receives, decrypts, decodes and plays nothing while nobody talks.
// Opus decoders take such gaps as they take lost packets; the microphone playback plays silence.
inline constexpr std::string_view AUDIO_FMTP = "minptime=10;useinbandfec=1;stereo=1;usedtx=1";
// The technician's microphone in 60 ms packets instead of Chromium's 20 ms (it sizes its Opus
// frames by the answer's a=ptime): what the host does per packet (decrypting, the receive queues
// and jitter buffer, decoding, the playback's write) runs 17 times a second instead of 50. The
// voice is heard up to 40 ms later, which talk bears.
inline constexpr std::uint16_t AUDIO_PTIME_MS = 60;

inline constexpr std::string_view TWCC_EXTENSION_URI =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

// The two local tracks of an attempt, with random SSRCs.
LocalTrackSpec video_track_spec(std::uint32_t ssrc);
LocalTrackSpec audio_track_spec(std::uint32_t ssrc);

// A uniformly random 32-bit value.
std::uint32_t random_ssrc();

}  // namespace bz::mod
