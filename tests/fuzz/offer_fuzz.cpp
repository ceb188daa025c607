// The technician's offer as the host reads it before webrtcbin sees it: the bytes are the SDP
// text of the session description that came through the server; the description is read, its
// SDP parsed by GStreamer as the adapter parses it, and the host's formats read from it. A
// GLib critical or warning (an assertion in GStreamer, as an empty SDP once raised) ends the run.

#include <glib.h>
#include <gst/sdp/sdp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ev/mod/peer_description.h"
#include "ev/webrtc/sdp_formats.h"
#include "fuzz_check.h"
#include "ortak/json.h"

namespace {

void check_formats(const bz::webrtc::OfferFormats& f) {
  using bz::fuzz::require;
  for (const auto& pt : {f.video_payload_type, f.audio_payload_type}) {
    if (pt) require(*pt >= 0 && *pt <= 127, "a payload type is 0 to 127");
  }
  for (const auto& id : {f.video_twcc_id, f.audio_twcc_id}) {
    if (id) require(*id >= 1 && *id <= 255, "an extension id is 1 to 255");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_always_fatal(
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bz::Json aciklama = {
      {"sdp", std::string(reinterpret_cast<const char*>(data), size)}, {"type", "offer"}};
  const auto offer = bz::mod::read_session_description(aciklama);
  if (!offer) return 0;

  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(offer->sdp.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
    return 0;
  }
  check_formats(bz::webrtc::read_offer_formats(*sdp));
  gst_sdp_message_free(sdp);
  return 0;
}
