#include "ev/mod/media_config.h"

#include <random>
#include <string>

namespace bz::mod {

LocalTrackSpec video_track_spec(std::uint32_t ssrc) {
  return LocalTrackSpec{
      .kind = TrackKind::VIDEO,
      .id = "brisundal-ekran",
      .stream_id = "brisundal-ekran-iz",
      .name = "ekran",
      .codec = {.mime_type = "video/H264",
                .clock_rate = 90000,
                .channels = 0,
                .fmtp = std::string(VIDEO_FMTP),
                .payload_type = 102},
      .ssrc = ssrc,
  };
}

LocalTrackSpec audio_track_spec(std::uint32_t ssrc) {
  return LocalTrackSpec{
      .kind = TrackKind::AUDIO,
      .id = "brisundal-ses",
      .stream_id = "brisundal-ses-iz",
      .name = "ses",
      .codec = {.mime_type = "audio/opus",
                .clock_rate = 48000,
                .channels = 2,
                .fmtp = std::string(AUDIO_FMTP),
                .ptime_ms = AUDIO_PTIME_MS,
                .payload_type = 111},
      .ssrc = ssrc,
  };
}

std::uint32_t random_ssrc() {
  static thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::uint32_t>{}(engine);
}

}  // namespace bz::mod
