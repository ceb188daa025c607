#pragma once
// One connection attempt through the adapter as the answerer makes it, against a fixed offer
// shaped like Chromium's, for the adapter's tests that need a real webrtcbin without a browser.

#include <string>

#include "ev/webrtc/peer_connection_gst.h"

namespace bz::webrtc::testing {

// Tracks, offer, answer, local description, close: an empty text when every step passed,
// otherwise the failed step and its error.
std::string run_attempt(GstPeerConnectionFactory& factory);

}  // namespace bz::webrtc::testing
