#pragma once
// The H.264 encoder of the capture thread: NV12 frames in, one Annex-B access unit out per frame,
// constrained baseline, rate control by average bitrate. Linux backend on x264
// (h264_encoder_x264.cpp), which repeats an unchanged picture with all-skip P frames of its own
// (skip_frame_splicer.h) once x264 has sharpened it. An encoder lives on the capture thread and is
// used by no other.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ortak/result.h"

namespace bz::cekirdek {

// An IDR comes at least once in this many frames that x264 encodes (5 s at 30 frames a second),
// so a changing picture recovers from a lost packet even when the peer never asks for a key
// frame. Skip frames do not count: during a still picture the receiver holds a picture it already
// decoded, and one that lost a packet asks for a key frame. At 3840×2160 and 4 Mbit/s x264 needs
// about 4 s to sharpen a fresh IDR of a still desktop, so an interval counting every frame sent
// kept x264 encoding through nearly all of a still stretch.
inline constexpr std::uint32_t KEY_FRAME_INTERVAL = 150;

// x264's worker threads per encoder. Its own choice (1.5 a core) wakes a dozen or more threads
// for a few milliseconds of work a frame; four keep the frame time at 1920×1080 and cost 7–12 %
// less CPU, while a frame of more than 1920×1080 pixels takes eight to keep its encoding time
// down (measured with bench_h264_encoder and bz-capture on a moving screen).
inline constexpr int ENCODER_THREADS = 4;
inline constexpr int LARGE_FRAME_ENCODER_THREADS = 8;
int encoder_threads(std::uint32_t width, std::uint32_t height);

// The largest picture accepted, in 16×16 macroblocks (H.264 level 5.1/5.2: 4096×2304). The
// all-screens canvas (at most 3840×2160) always fits; a single larger display does not.
inline constexpr std::uint64_t MAX_FRAME_MACROBLOCKS = 36'864;

// Whether a frame holds the same picture as the one before it. UNCHANGED is a promise of the
// caller (the same NV12 bytes as in its last call to this encoder), which lets the encoder
// repeat the picture cheaply instead of encoding it again.
enum class PictureChange { CHANGED, UNCHANGED };

class H264Encoder {
 public:
  virtual ~H264Encoder() = default;

  // `nv12` holds W × H × 3 / 2 bytes; n is the frame index (time stamp in 1/30 s). The result is
  // the access unit for this input, possibly empty (nothing to send). An error means the encoder
  // is broken: the caller drops it and sets up again.
  virtual Result<std::vector<std::uint8_t>> encode_nv12_frame(std::span<const std::uint8_t> nv12,
                                                              std::uint64_t n,
                                                              PictureChange change) = 0;
  // Whether the mean bitrate can be changed on a running encoder.
  virtual bool has_codec_api() const = 0;
  // True when the new mean bitrate (bit/s) is in force from the next frame on.
  virtual bool set_mean_bitrate(std::uint32_t bitrate) = 0;
  // The next encoded frame is an IDR with the parameter sets in front (for a picture-loss request
  // of the peer).
  virtual void request_key_frame() = 0;
};

using EncoderFactory = std::function<Result<std::unique_ptr<H264Encoder>>(
    std::uint32_t width, std::uint32_t height, std::uint32_t bitrate)>;

// Whether a W × H frame is within MAX_FRAME_MACROBLOCKS.
bool frame_size_encodable(std::uint32_t width, std::uint32_t height);

// A session's place for the encoding engine of an encoder that was closed, which the session's
// next encoder of the same size takes instead of opening one: an engine at 1920×1080 allocates and
// first touches about 28 MB, and every reconnection paid for that again in page faults (a tenth of
// a reconnection's CPU). It keeps at most one, and nothing once closed.
class EncoderKeeper {
 public:
  virtual ~EncoderKeeper() = default;
  // Lets the kept engine go and keeps none from now on (the session ended).
  virtual void close() = 0;
  virtual bool closed() = 0;
};
std::shared_ptr<EncoderKeeper> make_encoder_keeper();

// Width and height even and non-zero; bitrate in bit/s. Fails with a text naming the reason, e.g.
// a frame larger than the encoder accepts.
Result<std::unique_ptr<H264Encoder>> create_h264_encoder(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t bitrate);
// The same with a keeper (one of make_encoder_keeper()'s, or none): the encoder takes the engine
// it keeps when the size matches, and leaves its own there when it closes unbroken; either way
// its first frame is an IDR with the parameter sets.
Result<std::unique_ptr<H264Encoder>> create_h264_encoder_keeping(
    std::shared_ptr<EncoderKeeper> keeper, std::uint32_t width, std::uint32_t height,
    std::uint32_t bitrate);

}  // namespace bz::cekirdek
