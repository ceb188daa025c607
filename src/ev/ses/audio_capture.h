#pragma once
// The system sound source as the audio thread sees it. The PulseAudio backend is
// audio_capture_pulse.cpp; tests use in-memory sources.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ev/ses/audio_framer.h"
#include "ortak/result.h"

namespace bz::ses {

struct AudioChunk {
  std::vector<std::byte> data;  // frames × format().bytes_per_frame(), native byte order
  std::size_t frames = 0;
  bool silent = false;
  // When the packet's first frame was played on the output, where the capture can tell; the
  // echo canceller lines this program's own played sound up with it.
  std::optional<std::chrono::steady_clock::time_point> played_at;
};

// One open capture; closed when destroyed.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  virtual SourceFormat format() const = 0;
  // Whether this capture leaves out the sound of this program's own process tree.
  virtual bool excludes_own_output() const = 0;
  // The next captured packet; waits about 10 ms at most and gives nothing when none arrived.
  // A failure carries the text the thread drops before retrying.
  virtual Result<std::optional<AudioChunk>> read() = 0;
};

// Opens a capture of the default output's sound; "ses aygıtı yok" when there is no output.
using AudioCaptureOpener = std::function<Result<std::unique_ptr<AudioCapture>>()>;

// The monitor of PulseAudio's default sink, read in `format` (the server converts to it).
// PulseAudio cannot leave out one client's own streams, so this capture never excludes our own
// output: "ses_surec_disi" stays false on Linux. The microphone played here is cancelled out of
// it afterwards (EchoRemover), which lessens it but does not leave it out.
AudioCaptureOpener pulse_default_monitor(SourceFormat format = {});

}  // namespace bz::ses
