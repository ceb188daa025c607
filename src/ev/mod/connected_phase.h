#pragma once
// The connected phase of one attempt: reads what was negotiated for the two senders, starts the
// workers of this connection (clipboard watcher, capture thread, and the system sound when the
// audio sender can send), writes each encoded frame to the video track as a 33 ms sample and
// after every frame sends the host's own messages on the control channel, until the session
// stops, the server ends it, the connection is lost or the capture ends. The end-of-phase
// handling (resume or end) belongs to the answerer.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ev/cekirdek/capture_handles.h"
#include "ev/mod/host_tools.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/peer_link_state.h"
#include "ev/mod/peer_slots.h"
#include "ev/mod/sample_pump.h"
#include "ev/ses/system_audio_capture.h"

namespace bz::mod {

inline constexpr std::chrono::nanoseconds VIDEO_SAMPLE_DURATION{33'000'000};

// Starts the capture thread of a connection with its handles; the thread is detached and ends
// through the stop flag or a closed queue.
using CaptureStarter = std::function<void(cekirdek::CaptureHandles)>;

// What the system audio thread of one connected phase is given, in this order.
struct SystemAudioHandles {
  ses::AudioPacketSender packets;
  std::shared_ptr<std::atomic<bool>> stop;           // the phase's worker stop flag
  std::shared_ptr<std::atomic<bool>> audio_enabled;  // the attempt's sound switch
  std::shared_ptr<ses::SoundReport> report;          // the session's side of the thread's end
};

// Starts the system audio thread, detached; it ends through the stop flag or a closed queue.
using SystemAudioStarter = std::function<void(SystemAudioHandles)>;

// The workers a connected phase starts and the host queries it makes; the program's come from
// its wiring, the tests hand in fakes. An empty starter starts nothing; an empty
// `printer_exists` answers false.
struct ConnectedWorkers {
  CaptureStarter start_capture;
  SystemAudioStarter start_system_audio;
  AudioLevels audio_levels;
  ClipboardWatcherStarter start_clipboard_watcher;
  // Blocking; the phase runs it on the blocking pool, in agent mode only.
  std::function<bool()> printer_exists;
  // Blocking: why this session cannot blank the screen, or nothing when it can (or when empty).
  // Asked once per phase, in unattended sessions only, where blanking is offered.
  std::function<std::optional<std::string>()> blanking_unavailable;
};

struct ConnectedEnd {
  std::string text;
  bool resumable = false;
  // The phase could not start (nothing negotiated for the video sender).
  bool start_failed = false;
};

struct ConnectedPhaseArgs {
  std::shared_ptr<PeerLinkState> link;
  std::shared_ptr<LocalTrack> video;
  std::shared_ptr<LocalTrack> audio;
  std::shared_ptr<EndReasonSlot> end_reason;
  ConnectedWorkers workers;
  // Where the detached sample pump runs (on a strand of its own).
  asio::any_io_executor task_executor;
  bool agent = false;  // the process is the agent
  bool device_request_mode = false;
  // Appends a line to the session's connection log.
  std::function<void(std::string)> log;
};

// Runs the frame loop; on return the workers have been told to stop.
asio::awaitable<ConnectedEnd> run_connected_phase(ConnectedPhaseArgs args);

}  // namespace bz::mod
