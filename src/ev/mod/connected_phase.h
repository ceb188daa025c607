#pragma once
// The connected phase of one attempt: reads what was negotiated for the video sender, starts the
// capture thread of this connection and writes each encoded frame to the video track as a 33 ms
// sample until the session stops, the server ends it, the connection is lost or the capture
// ends. The host's own messages on the control channel and the sound workers join this loop
// later; the end-of-phase handling (resume or end) belongs to the answerer.

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ev/cekirdek/capture_handles.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/peer_link_state.h"
#include "ev/mod/peer_slots.h"

namespace bz::mod {

inline constexpr std::chrono::nanoseconds VIDEO_SAMPLE_DURATION{33'000'000};

// Starts the capture thread of a connection with its handles; the thread is detached and ends
// through the stop flag or a closed queue.
using CaptureStarter = std::function<void(cekirdek::CaptureHandles)>;

// The program's capture thread on this machine's display.
CaptureStarter default_capture_starter();

struct ConnectedEnd {
  std::string text;
  bool resumable = false;
  // The phase could not start (nothing negotiated for the video sender); no closing call is
  // owed by the phase's own rules.
  bool start_failed = false;
};

struct ConnectedPhaseArgs {
  std::shared_ptr<PeerLinkState> link;
  std::shared_ptr<LocalTrack> video;
  std::shared_ptr<LocalTrack> audio;
  std::shared_ptr<EndReasonSlot> end_reason;
  CaptureStarter start_capture;
};

// Runs the frame loop; on return the workers have been told to stop.
asio::awaitable<ConnectedEnd> run_connected_phase(ConnectedPhaseArgs args);

}  // namespace bz::mod
