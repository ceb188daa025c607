#include "ev/cekirdek/h264_encoder.h"

#include <algorithm>
#include <cstdint>  // x264.h needs the fixed-width types first
#include <cstring>
#include <limits>
#include <string>

#include <x264.h>

#include "ev/cekirdek/luma_difference.h"
#include "ev/cekirdek/skip_frame_splicer.h"

namespace bz::cekirdek {
namespace {

std::uint32_t to_kbps(std::uint32_t bitrate) { return bitrate / 1000; }

// x264 keeps the rate by average bitrate with a VBV buffer of one second, so the mean holds over
// short spans too; the peak rate equals the mean. `passes` is how many passes of the capture the
// next encoded frame stands for: x264 counts time in its own frames, so a frame that follows
// skip frames is given their time's bits, while the buffer stays one second of the link's rate.
void set_rate(x264_param_t& p, std::uint32_t kbps, std::uint32_t passes = 1) {
  p.rc.i_rc_method = X264_RC_ABR;
  p.rc.i_bitrate = static_cast<int>(kbps * passes);
  p.rc.i_vbv_max_bitrate = static_cast<int>(kbps * passes);
  p.rc.i_vbv_buffer_size = static_cast<int>(kbps);
}

// An unchanged picture goes on to x264 while x264 still improves it: at a fixed average bitrate
// x264 sends a changed screen coarse first and sharpens it over the next frames, for seconds at
// low bitrates. Once its picture is sharp (a luma PSNR of 45 dB or more against the source: no
// visible difference on desktop content) or has not improved for STALL_FRAMES frames, the encoder
// repeats the picture with skip frames instead.
//
// Each frame x264 encodes costs about as much CPU however few bits it adds, so the sharpening
// frames come only as often as the link carries them: the next one waits until the last x264
// frame has had time to go out at the mean bitrate (at least MIN_SHARPEN_GAP passes, at most
// MAX_SHARPEN_GAP), skip frames stand in between, and x264 is given those passes' bits. A fresh
// 1920×1080 desktop at 4 Mbit/s took 6 encodings instead of 15 and was sharp about 0.3 s later.
constexpr double SHARP_LUMA_MSE = 2.056;  // 255² / 10^4.5
constexpr int STALL_FRAMES = 30;
constexpr double IMPROVEMENT = 0.99;  // a mean squared error below 99 % of the best so far
constexpr std::uint32_t MIN_SHARPEN_GAP = 2;
constexpr std::uint32_t MAX_SHARPEN_GAP = 10;
constexpr std::uint32_t PASSES_PER_SECOND = 30;

class X264Encoder final : public H264Encoder {
 public:
  X264Encoder(x264_t* encoder, std::uint32_t width, std::uint32_t height, std::uint32_t kbps)
      : encoder_(encoder), width_(width), height_(height), kbps_(kbps) {}
  ~X264Encoder() override { x264_encoder_close(encoder_); }
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;

  Result<std::vector<std::uint8_t>> encode_nv12_frame(std::span<const std::uint8_t> nv12,
                                                      std::uint64_t n,
                                                      PictureChange change) override {
    const std::size_t luma = std::size_t{width_} * height_;
    if (nv12.size() != luma * 3 / 2) return fail("NV12 karesi kodlayıcının boyutunda değil.");
    // The interval counts x264's own frames: a skip frame repeats a picture the receiver already
    // has, and an IDR in a still stretch would make x264 sharpen the whole picture again.
    const bool key_due = key_frame_requested_ || frames_since_key_ >= KEY_FRAME_INTERVAL;
    const bool unchanged = change == PictureChange::UNCHANGED && encoded_any_;
    if (unchanged && !settled_ && recon_) judge_refinement(nv12);
    if (unchanged && !key_due && splicer_.can_write() &&
        (settled_ || n < last_encoded_ + sharpen_gap_)) {
      return splicer_.skip_frame();
    }
    // A sharpening frame carries the bits of the passes since x264's last frame.
    const bool sharpening = unchanged && !settled_ && !key_due;
    const std::uint64_t since = n > last_encoded_ ? n - last_encoded_ : 1;
    if (!apply_rate(
            sharpening ? static_cast<std::uint32_t>(std::min<std::uint64_t>(since, MAX_SHARPEN_GAP))
                       : 1)) {
      return fail("H.264 kodlayıcının bit hızı ayarlanamadı.");
    }
    last_encoded_ = n;
    auto encoded = encode_with_x264(nv12, n, key_due, unchanged);
    if (encoded) sharpen_gap_ = passes_to_send(encoded->size());
    return encoded;
  }

  bool has_codec_api() const override { return true; }

  bool set_mean_bitrate(std::uint32_t bitrate) override {
    const std::uint32_t kbps = to_kbps(bitrate);
    if (kbps == 0) return false;
    const std::uint32_t before = kbps_;
    kbps_ = kbps;
    if (reconfigure(passes_)) return true;
    kbps_ = before;
    return false;
  }

  void request_key_frame() override { key_frame_requested_ = true; }

 private:
  // x264's rate for a frame standing for `passes` passes, changed only when it differs.
  bool apply_rate(std::uint32_t passes) { return passes == passes_ || reconfigure(passes); }

  bool reconfigure(std::uint32_t passes) {
    x264_param_t p;
    x264_encoder_parameters(encoder_, &p);
    set_rate(p, kbps_, passes);
    if (x264_encoder_reconfig(encoder_, &p) != 0) return false;
    passes_ = passes;
    return true;
  }

  // The passes the link needs to carry `bytes` at the mean bitrate, within the sharpening gaps.
  std::uint32_t passes_to_send(std::size_t bytes) const {
    const std::uint64_t per_pass =
        std::max<std::uint64_t>(1, std::uint64_t{kbps_} * 1000 / 8 / PASSES_PER_SECOND);
    const std::uint64_t passes = (bytes + per_pass - 1) / per_pass;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(passes, MIN_SHARPEN_GAP, MAX_SHARPEN_GAP));
  }

  Result<std::vector<std::uint8_t>> encode_with_x264(std::span<const std::uint8_t> nv12,
                                                     std::uint64_t n, bool key, bool unchanged) {
    const std::size_t luma = std::size_t{width_} * height_;
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    // x264 only reads the planes.
    in.img.plane[0] = const_cast<std::uint8_t*>(nv12.data());
    in.img.plane[1] = const_cast<std::uint8_t*>(nv12.data() + luma);
    in.img.i_stride[0] = static_cast<int>(width_);
    in.img.i_stride[1] = static_cast<int>(width_);
    in.i_pts = static_cast<std::int64_t>(n);
    in.i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
    key_frame_requested_ = false;

    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    recon_ = nullptr;
    const int size = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
    if (size < 0) return fail("H.264 kodlayıcı kareyi kodlayamadı.");
    if (size == 0 || count == 0) {
      // Nothing came out for this picture: there is nothing a skip frame could repeat.
      encoded_any_ = false;
      return std::vector<std::uint8_t>{};
    }
    // x264 places the NAL units of one call one after another in a single buffer.
    const std::uint8_t* begin = nals[0].p_payload;
    auto spliced = splicer_.pass(std::vector<std::uint8_t>(begin, begin + size));
    if (!spliced) return spliced;
    encoded_any_ = true;

    const bool idr = splicer_.last_was_idr();
    frames_since_key_ = idr ? 1 : frames_since_key_ + 1;
    if (idr || !unchanged) {
      settled_ = false;
      stalled_frames_ = 0;
      best_mse_ = std::numeric_limits<double>::infinity();
    }
    // x264's reconstruction of this picture (what the decoder shows), kept until its next call.
    if (out.img.i_csp == X264_CSP_NV12 && out.img.plane[0]) {
      recon_ = out.img.plane[0];
      recon_stride_ = out.img.i_stride[0];
    }
    return spliced;
  }

  // Whether x264's last picture is good enough to repeat; `nv12` is the picture it encoded.
  void judge_refinement(std::span<const std::uint8_t> nv12) {
    const double mse = luma_mean_squared_error(recon_, recon_stride_, nv12.data(), width_, height_);
    recon_ = nullptr;
    if (mse <= SHARP_LUMA_MSE) {
      settled_ = true;
    } else if (mse < best_mse_ * IMPROVEMENT) {
      best_mse_ = mse;
      stalled_frames_ = 0;
    } else if (++stalled_frames_ >= STALL_FRAMES) {
      settled_ = true;
    }
  }

  x264_t* encoder_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t kbps_;              // the mean bitrate asked for
  std::uint32_t passes_ = 1;        // the passes x264's next frame stands for, in its rate
  std::uint64_t last_encoded_ = 0;  // the pass of x264's last frame
  std::uint32_t sharpen_gap_ = MIN_SHARPEN_GAP;  // passes from there to the next sharpening frame
  bool key_frame_requested_ = false;
  SkipFrameSplicer splicer_;
  bool encoded_any_ = false;            // the last call gave an access unit
  std::uint32_t frames_since_key_ = 0;  // x264's access units since its last IDR, that included
  bool settled_ = false;                // x264 no longer improves the current picture
  int stalled_frames_ = 0;
  double best_mse_ = std::numeric_limits<double>::infinity();
  const std::uint8_t* recon_ = nullptr;  // x264's last reconstruction, not judged yet
  int recon_stride_ = 0;
};

}  // namespace

int encoder_threads(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height > 1920 * 1080 ? LARGE_FRAME_ENCODER_THREADS
                                                     : ENCODER_THREADS;
}

bool frame_size_encodable(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t columns = (std::uint64_t{width} + 15) / 16;
  const std::uint64_t rows = (std::uint64_t{height} + 15) / 16;
  return columns * rows <= MAX_FRAME_MACROBLOCKS;
}

Result<std::unique_ptr<H264Encoder>> create_h264_encoder(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t bitrate) {
  if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) {
    return fail("Kodlanacak resmin boyutu geçersiz.");
  }
  if (!frame_size_encodable(width, height)) {
    return fail("Ekran, görüntü kodlayıcının alabileceğinden büyük (" + std::to_string(width) +
                "×" + std::to_string(height) + "; en çok 4096×2304 kadar).");
  }
  const std::uint32_t kbps = to_kbps(bitrate);
  if (kbps == 0) return fail("Görüntü bit hızı geçersiz.");

  x264_param_t p;
  if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) {
    return fail("H.264 kodlayıcı ayarlanamadı.");
  }
  p.i_log_level = X264_LOG_NONE;
  p.i_threads = encoder_threads(width, height);
  p.i_csp = X264_CSP_NV12;
  p.i_width = static_cast<int>(width);
  p.i_height = static_cast<int>(height);
  p.i_fps_num = 30;
  p.i_fps_den = 1;
  p.i_timebase_num = 1;
  p.i_timebase_den = 30;
  p.b_vfr_input = 0;
  p.i_bframe = 0;
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  p.i_keyint_max = KEY_FRAME_INTERVAL;
  p.b_repeat_headers = 1;  // SPS and PPS before every IDR
  p.b_annexb = 1;
  set_rate(p, kbps);
  if (x264_param_apply_profile(&p, "baseline") < 0) return fail("H.264 kodlayıcı ayarlanamadı.");

  x264_t* encoder = x264_encoder_open(&p);
  if (!encoder) return fail("H.264 kodlayıcı açılamadı.");
  return std::unique_ptr<H264Encoder>(std::make_unique<X264Encoder>(encoder, width, height, kbps));
}

}  // namespace bz::cekirdek
