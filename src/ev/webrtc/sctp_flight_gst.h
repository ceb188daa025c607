#pragma once
// Watches a webrtcbin's SCTP association for the SctpFlight count (sctp_flight.h).

#include <gst/gst.h>

#include <memory>

#include "ev/webrtc/sctp_flight.h"

namespace bz::webrtc {

// Probes on the pads where SCTP packets leave the encoder and reach the decoder; null when
// webrtcbin has no SCTP transport (yet), and the senders then count only webrtcbin's queue.
std::shared_ptr<SctpFlight> watch_sctp_flight(GstElement* webrtc);

}  // namespace bz::webrtc
