#include "ev/webrtc/sdp_formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "ev/mod/media_config.h"

namespace bz::webrtc {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The leading decimal number of the text ("108 H264/90000" -> 108).
std::optional<int> leading_number(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The attribute value after "<pt> " for a per-format attribute (rtpmap, fmtp).
std::optional<std::string> format_attribute(const GstSDPMedia& media, std::string_view key,
                                            int payload_type) {
  const std::string prefix = std::to_string(payload_type) + " ";
  for (guint i = 0; i < gst_sdp_media_attributes_len(&media); ++i) {
    const GstSDPAttribute* a = gst_sdp_media_get_attribute(&media, i);
    if (a->key == nullptr || a->value == nullptr || key != a->key) continue;
    const std::string_view value = a->value;
    if (value.substr(0, prefix.size()) == prefix) return std::string(value.substr(prefix.size()));
  }
  return std::nullopt;
}

std::optional<int> extension_id(const GstSDPMedia& media, std::string_view uri) {
  for (guint i = 0; i < gst_sdp_media_attributes_len(&media); ++i) {
    const GstSDPAttribute* a = gst_sdp_media_get_attribute(&media, i);
    if (a->key == nullptr || a->value == nullptr || std::string_view(a->key) != "extmap") continue;
    const std::string_view value = a->value;  // "3 uri" or "3/sendrecv uri"
    const auto space = value.find(' ');
    if (space == std::string_view::npos || trim(value.substr(space + 1)) != uri) continue;
    if (auto id = leading_number(value); id && *id >= 1 && *id <= 255) return id;
  }
  return std::nullopt;
}

bool is_constrained_baseline(std::string_view profile_level_id) {
  // profile_idc 0x42 (baseline) with the constraint flags webrtc offers: 42e0xx and 4200xx.
  return profile_level_id.size() == 6 && profile_level_id.substr(0, 2) == "42";
}

}  // namespace

std::string fmtp_parameter(std::string_view fmtp, std::string_view name) {
  while (!fmtp.empty()) {
    const auto semicolon = fmtp.find(';');
    const std::string_view part = trim(fmtp.substr(0, semicolon));
    const auto equals = part.find('=');
    if (equals != std::string_view::npos && lower(trim(part.substr(0, equals))) == lower(name)) {
      return lower(trim(part.substr(equals + 1)));
    }
    if (semicolon == std::string_view::npos) break;
    fmtp.remove_prefix(semicolon + 1);
  }
  return {};
}

OfferFormats read_offer_formats(const GstSDPMessage& offer) {
  OfferFormats formats;
  bool video_seen = false;
  bool audio_seen = false;
  for (guint m = 0; m < gst_sdp_message_medias_len(&offer); ++m) {
    const GstSDPMedia* media = gst_sdp_message_get_media(&offer, m);
    const char* kind_text = gst_sdp_media_get_media(media);
    if (kind_text == nullptr) continue;
    const std::string_view kind = kind_text;
    // Only the first m-line of each kind carries our tracks.
    if ((kind == "video" && video_seen) || (kind == "audio" && audio_seen)) continue;
    if (kind != "video" && kind != "audio") continue;
    (kind == "video" ? video_seen : audio_seen) = true;

    std::optional<int> exact;
    std::optional<int> fallback;
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      const char* format = gst_sdp_media_get_format(media, f);
      const auto pt = format ? leading_number(format) : std::nullopt;
      if (!pt || *pt < 0 || *pt > 127) continue;
      const std::string rtpmap = lower(format_attribute(*media, "rtpmap", *pt).value_or(""));
      const std::string fmtp = format_attribute(*media, "fmtp", *pt).value_or("");
      if (kind == "video" && rtpmap == "h264/90000" &&
          fmtp_parameter(fmtp, "packetization-mode") == "1") {
        const std::string profile = fmtp_parameter(fmtp, "profile-level-id");
        if (profile == "42e01f" && !exact) exact = pt;
        if (is_constrained_baseline(profile) && !fallback) fallback = pt;
      }
      if (kind == "audio" && rtpmap == "opus/48000/2" && !exact) exact = pt;
    }
    if (kind == "video") {
      formats.video_payload_type = exact ? exact : fallback;
      formats.video_twcc_id = extension_id(*media, mod::TWCC_EXTENSION_URI);
      formats.video_playout_delay_id = extension_id(*media, PLAYOUT_DELAY_EXTENSION_URI);
    } else {
      formats.audio_payload_type = exact;
      formats.audio_twcc_id = extension_id(*media, mod::TWCC_EXTENSION_URI);
    }
  }
  return formats;
}

namespace {

// webrtcbin writes no a=max-message-size into its answer, and then takes 65,536 bytes as its
// own end's size: every larger message would be refused, whatever the offer allowed.
void announce_max_message_size(GstSDPMedia& media) {
  for (guint i = gst_sdp_media_attributes_len(&media); i > 0; --i) {
    const GstSDPAttribute* a = gst_sdp_media_get_attribute(&media, i - 1);
    if (a->key != nullptr && std::string_view(a->key) == "max-message-size") {
      gst_sdp_media_remove_attribute(&media, i - 1);
    }
  }
  const std::string size = std::to_string(ANSWER_MAX_MESSAGE_SIZE);
  gst_sdp_media_add_attribute(&media, "max-message-size", size.c_str());
}

}  // namespace

void rewrite_answer(GstSDPMessage& answer, const AnswerTracks& tracks) {
  for (guint m = 0; m < gst_sdp_message_medias_len(&answer); ++m) {
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(&answer, m));
    const char* kind_text = gst_sdp_media_get_media(media);
    if (kind_text == nullptr) continue;
    const std::string_view kind = kind_text;
    if (kind == "application") {
      announce_max_message_size(*media);
      continue;
    }
    const bool video = kind == "video";
    if (!video && kind != "audio") continue;
    const mod::LocalTrackSpec* track = video ? tracks.video : tracks.audio;
    const std::optional<int> pt = video ? tracks.video_payload_type : tracks.audio_payload_type;
    if (track == nullptr) continue;

    std::vector<std::pair<std::string, std::string>> kept;
    bool sends = false;
    bool fmtp_written = false;
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
      const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
      if (a->key == nullptr) continue;
      const std::string key = a->key;
      std::string value = a->value ? a->value : "";
      if (key == "msid" || (key == "ptime" && track->codec.ptime_ms != 0)) continue;  // ours below
      if (key == "extmap") {
        const bool wanted =
            value.find(mod::TWCC_EXTENSION_URI) != std::string::npos ||
            (video &&
             (value.find("urn:ietf:params:rtp-hdrext:sdes:mid") != std::string::npos ||
              value.find(PLAYOUT_DELAY_EXTENSION_URI) != std::string::npos ||
              value.find("urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id") != std::string::npos ||
              value.find("urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id") !=
                  std::string::npos));
        if (!wanted) continue;
      }
      if (key == "ssrc") {
        const auto space = value.find(' ');
        if (space != std::string::npos && value.compare(space + 1, 5, "msid:") == 0) {
          value = value.substr(0, space) + " msid:" + track->stream_id + " " + track->id;
          sends = true;
        }
      }
      if (key == "fmtp" && pt && leading_number(value) == pt) {
        value = std::to_string(*pt) + " " + track->codec.fmtp;
        fmtp_written = true;
      }
      kept.emplace_back(key, std::move(value));
    }
    while (gst_sdp_media_attributes_len(media) > 0) gst_sdp_media_remove_attribute(media, 0);
    // Never a NULL value here: webrtcbin 1.22 validates every value as UTF-8 and crashes on NULL.
    for (const auto& [key, value] : kept) {
      gst_sdp_media_add_attribute(media, key.c_str(), value.c_str());
    }
    if (pt && !fmtp_written) {
      const std::string fmtp = std::to_string(*pt) + " " + track->codec.fmtp;
      gst_sdp_media_add_attribute(media, "fmtp", fmtp.c_str());
    }
    if (track->codec.ptime_ms != 0) {
      gst_sdp_media_add_attribute(media, "ptime", std::to_string(track->codec.ptime_ms).c_str());
    }
    if (sends) {
      const std::string msid = track->stream_id + " " + track->id;
      gst_sdp_media_add_attribute(media, "msid", msid.c_str());
    }
  }
}

}  // namespace bz::webrtc
