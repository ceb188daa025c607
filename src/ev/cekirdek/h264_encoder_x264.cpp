#include "ev/cekirdek/h264_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>  // x264.h needs the fixed-width types first
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <x264.h>

#include "ev/cekirdek/frame_cost.h"
#include "ev/cekirdek/luma_difference.h"
#include "ev/cekirdek/quantiser_control.h"
#include "ev/cekirdek/skip_frame_splicer.h"

namespace bz::cekirdek {
namespace {

std::uint32_t to_kbps(std::uint32_t bitrate) { return bitrate / 1000; }

// An unchanged picture goes on to x264 while it can still be improved: the rate control
// (quantiser_control.h) sends a changed screen as coarse as the link needs and sharpens it over
// the next frames with finer quantisers, for seconds at low bitrates. Once its picture is sharp (a
// luma PSNR of 45 dB or more against the source: no visible difference on desktop content), at the
// finest quantiser, or has not improved for STALL_FRAMES frames, the encoder repeats the picture
// with skip frames instead.
//
// Each frame x264 encodes costs about as much CPU however few bits it adds, so the sharpening
// frames come only as often as the link carries them: the next one waits until the last x264
// frame has had time to go out at the mean bitrate (at least MIN_SHARPEN_GAP passes, at most
// MAX_SHARPEN_GAP) and until the rate control finds room for it, skip frames stand in between.
constexpr double SHARP_LUMA_MSE = 2.056;  // 255² / 10^4.5
constexpr int STALL_FRAMES = 30;
constexpr double IMPROVEMENT = 0.99;  // a mean squared error below 99 % of the best so far
constexpr std::uint32_t MIN_SHARPEN_GAP = 2;
constexpr std::uint32_t MAX_SHARPEN_GAP = 10;
constexpr std::uint32_t PASSES_PER_SECOND = 30;
// A picture changed over this many passes, with no more than MOVING_GAP passes between changes,
// is moving: no still stretch comes to sharpen it in, so its changed frames may sharpen it when
// the link has room. (A screen cast's frames do not come every pass.)
constexpr std::uint64_t MOVING_PASSES = 10;
constexpr std::uint64_t MOVING_GAP = 2;

struct CloseX264 {
  void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};
using X264Handle = std::unique_ptr<x264_t, CloseX264>;

// x264's settings depend only on the frame size, so an engine fits any later encoder of its size.
class X264Keeper final : public EncoderKeeper {
 public:
  void close() override {
    X264Handle dropped;  // closed outside the lock
    const std::lock_guard lock(mutex_);
    closed_ = true;
    if (kept_) dropped = std::move(kept_->engine);
    kept_.reset();
  }

  bool closed() override {
    const std::lock_guard lock(mutex_);
    return closed_;
  }

  // The kept engine when it is of this size; one of another size is closed.
  X264Handle take(std::uint32_t width, std::uint32_t height) {
    X264Handle taken;
    X264Handle dropped;
    const std::lock_guard lock(mutex_);
    if (!kept_) return taken;
    if (kept_->width == width && kept_->height == height) {
      taken = std::move(kept_->engine);
    } else {
      dropped = std::move(kept_->engine);
    }
    kept_.reset();
    return taken;
  }

  void keep(X264Handle engine, std::uint32_t width, std::uint32_t height) {
    X264Handle dropped;
    const std::lock_guard lock(mutex_);
    if (closed_) {
      dropped = std::move(engine);
      return;
    }
    if (kept_) dropped = std::move(kept_->engine);
    kept_ = Kept{std::move(engine), width, height};
  }

 private:
  struct Kept {
    X264Handle engine;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::mutex mutex_;
  std::optional<Kept> kept_;
  bool closed_ = false;
};

class X264Encoder final : public H264Encoder {
 public:
  X264Encoder(X264Handle encoder, std::shared_ptr<X264Keeper> keeper, std::uint32_t width,
              std::uint32_t height, std::uint32_t kbps)
      : engine_(std::move(encoder)),
        keeper_(std::move(keeper)),
        width_(width),
        height_(height),
        kbps_(kbps),
        control_(kbps, std::uint64_t{width} * height) {}
  ~X264Encoder() override {
    if (keeper_ && !broken_) keeper_->keep(std::move(engine_), width_, height_);
  }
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
        (settled_ || n < last_encoded_ + sharpen_gap_ || !control_.sharpening_fits(n))) {
      return splicer_.skip_frame();
    }
    // x264 starts with an IDR whatever it is asked.
    const auto kind = key_due || frames_since_key_ == 0 ? QuantiserControl::Kind::KEY
                      : unchanged                       ? QuantiserControl::Kind::SHARPENING
                                                        : QuantiserControl::Kind::CHANGED;
    last_encoded_ = n;
    auto encoded = encode_with_x264(nv12, n, kind, unchanged);
    if (encoded) sharpen_gap_ = passes_to_send(encoded->size());
    return encoded;
  }

  bool has_codec_api() const override { return true; }

  bool set_mean_bitrate(std::uint32_t bitrate) override {
    const std::uint32_t kbps = to_kbps(bitrate);
    if (kbps == 0) return false;
    kbps_ = kbps;
    control_.set_rate(kbps);
    return true;
  }

  void request_key_frame() override { key_frame_requested_ = true; }

 private:
  // The passes the link needs to carry `bytes` at the mean bitrate, within the sharpening gaps.
  std::uint32_t passes_to_send(std::size_t bytes) const {
    const std::uint64_t per_pass =
        std::max<std::uint64_t>(1, std::uint64_t{kbps_} * 1000 / 8 / PASSES_PER_SECOND);
    const std::uint64_t passes = (bytes + per_pass - 1) / per_pass;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(passes, MIN_SHARPEN_GAP, MAX_SHARPEN_GAP));
  }

  Result<std::vector<std::uint8_t>> encode_with_x264(std::span<const std::uint8_t> nv12,
                                                     std::uint64_t n, QuantiserControl::Kind kind,
                                                     bool unchanged) {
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
    in.i_type = kind == QuantiserControl::Kind::KEY ? X264_TYPE_IDR : X264_TYPE_AUTO;
    // A new picture's cost is estimated before x264 sees it (an unchanged one is the same by
    // the caller's promise).
    const FrameEstimate estimate =
        unchanged ? FrameEstimate{} : cost_.next(nv12.first(luma), width_, height_);
    if (!unchanged) {
      if (n > last_changed_ + MOVING_GAP) changed_since_ = n;
      last_changed_ = n;
    }
    const bool moving = !unchanged && n - changed_since_ >= MOVING_PASSES;
    const int quantiser = control_.quantiser(kind, n, estimate, moving);
    in.i_qpplus1 = quantiser + 1;
    key_frame_requested_ = false;

    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    recon_ = nullptr;
    const int size = x264_encoder_encode(engine_.get(), &nals, &count, &in, &out);
    if (size < 0) {
      broken_ = true;
      return fail("H.264 kodlayıcı kareyi kodlayamadı.");
    }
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
    control_.encoded(idr ? QuantiserControl::Kind::KEY : kind, n, quantiser,
                     static_cast<std::size_t>(size), estimate);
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
    if (mse <= SHARP_LUMA_MSE || control_.finest()) {
      settled_ = true;
    } else if (mse < best_mse_ * IMPROVEMENT) {
      best_mse_ = mse;
      stalled_frames_ = 0;
    } else if (++stalled_frames_ >= STALL_FRAMES) {
      settled_ = true;
    }
  }

  X264Handle engine_;
  std::shared_ptr<X264Keeper> keeper_;
  bool broken_ = false;  // x264 failed a frame: its engine is not kept
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t kbps_;  // the mean bitrate asked for
  QuantiserControl control_;
  std::uint64_t last_encoded_ = 0;               // the pass of x264's last frame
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
  FrameCost cost_;                   // against the last picture given to x264
  std::uint64_t last_changed_ = 0;   // the last pass with a changed picture
  std::uint64_t changed_since_ = 0;  // the first change of the moving stretch up to it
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

std::shared_ptr<EncoderKeeper> make_encoder_keeper() { return std::make_shared<X264Keeper>(); }

Result<std::unique_ptr<H264Encoder>> create_h264_encoder(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t bitrate) {
  return create_h264_encoder_keeping(nullptr, width, height, bitrate);
}

Result<std::unique_ptr<H264Encoder>> create_h264_encoder_keeping(
    std::shared_ptr<EncoderKeeper> keeper, std::uint32_t width, std::uint32_t height,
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
  // Keepers come only from make_encoder_keeper() above.
  auto x264_keeper = std::static_pointer_cast<X264Keeper>(std::move(keeper));
  // The new encoder's first frame is an IDR with the parameter sets, which starts a stream of its
  // own whatever a kept engine encoded before.
  if (x264_keeper) {
    if (X264Handle kept = x264_keeper->take(width, height)) {
      return std::unique_ptr<H264Encoder>(std::make_unique<X264Encoder>(
          std::move(kept), std::move(x264_keeper), width, height, kbps));
    }
  }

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
  // Constant-quantiser mode, the quantiser given with each frame (quantiser_control.h). x264
  // clamps a given quantiser to the range its I, P and B factors span around the constant one
  // (27–33 by default), so the factors are set to span all the control chooses.
  constexpr int MIDDLE = 30;
  p.rc.i_rc_method = X264_RC_CQP;
  p.rc.i_qp_constant = MIDDLE;
  p.rc.f_ip_factor = static_cast<float>(std::exp2((MIDDLE - QuantiserControl::FINEST + 1) / 6.0));
  p.rc.f_pb_factor = static_cast<float>(std::exp2((QuantiserControl::COARSEST - MIDDLE) / 6.0));
  if (x264_param_apply_profile(&p, "baseline") < 0) return fail("H.264 kodlayıcı ayarlanamadı.");

  X264Handle encoder(x264_encoder_open(&p));
  if (!encoder) return fail("H.264 kodlayıcı açılamadı.");
  return std::unique_ptr<H264Encoder>(std::make_unique<X264Encoder>(
      std::move(encoder), std::move(x264_keeper), width, height, kbps));
}

}  // namespace bz::cekirdek
