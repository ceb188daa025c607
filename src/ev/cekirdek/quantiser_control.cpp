#include "ev/cekirdek/quantiser_control.h"

#include <algorithm>
#include <cmath>

namespace bz::cekirdek {
namespace {

constexpr double PASSES_PER_SECOND = 30;
// Complexity a pixel of a desktop picture coded afresh costs, before any was coded: one and a
// half times what a desktop of windows and text measured here, so a first key frame comes smaller
// rather than larger than its share.
constexpr double FIRST_WHOLE_PER_PIXEL = 0.4;
// Of the bucket, for a key frame, and for a frame that sharpens the picture: an unchanged one, or
// a changed one that also re-codes the still rest finer (a moving part keeps the picture
// CHANGED, and its still rest is sharpened by such frames as the link has room for).
constexpr double KEY_SHARE = 1.0 / 3;
// Of the bucket: the most a changed picture is given however long the picture was still before
// it (a picture that changed all at once comes coarse and is sharpened after).
constexpr double CHANGE_SHARE = 0.2;
constexpr double PAY_BACK_FRAMES = 30;  // what the bucket holds is paid back over these
// A block that matched nothing in the picture before costs x264 about twice as much in a P frame
// as in a key frame (its fastest setting looks for no small intra blocks there); measured at
// 1920×1080: 2.3 times.
constexpr double FRESH_OVER_KEY = 2.5;
constexpr double LEAST_SHARE = 0.25;  // of a frame's passes, however full the bucket
// Estimates this small (a few characters typed) say more about x264's fixed costs than about
// the picture: they do not set the scale.
constexpr double LEAST_SCALING_ESTIMATE = 2000;
// A sharpening frame makes the quantiser step smaller by a third at least: x264 drops the
// sparse small coefficients a step one or two finer adds (its decimation), so such frames came
// out nearly empty; three or more finer bought as much quality a byte as six.
constexpr int LEAST_SHARPENING = 3;

// How a frame's size follows the quantiser: as x264's quantiser step (doubling every 6) to the
// power SIZE_EXPONENT. Measured here with x264 on desktop pictures: an intra picture's size falls
// by a quarter with every doubling of the step (exponent 0.43), a scrolling picture's by less;
// the size is taken to fall faster than that, so a finer quantiser is never thought cheaper than
// it is.
constexpr double SIZE_EXPONENT = 0.5;
double step(double quantiser) { return std::exp2(SIZE_EXPONENT * (quantiser - 12) / 6); }

}  // namespace

QuantiserControl::QuantiserControl(std::uint32_t kbps, std::uint64_t pixels)
    : kbps_(std::max<std::uint32_t>(kbps, 1)),
      whole_(static_cast<double>(pixels) * FIRST_WHOLE_PER_PIXEL) {}

void QuantiserControl::set_rate(std::uint32_t kbps) { kbps_ = std::max<std::uint32_t>(kbps, 1); }

double QuantiserControl::per_pass() const { return kbps_ * 1000.0 / 8 / PASSES_PER_SECOND; }
double QuantiserControl::bucket() const { return kbps_ * 1000.0 / 8; }

void QuantiserControl::drain_to(std::uint64_t n) {
  if (n <= last_pass_) return;
  fill_ = std::max(0.0, fill_ - per_pass() * static_cast<double>(n - last_pass_));
  last_pass_ = n;
}

double QuantiserControl::shown() const { return rest_ + (changed_q_ - rest_) * changed_share_; }

double QuantiserControl::whole(double spread) const {
  if (spread <= 0) spread = spread_;
  return key_spread_ > 0 && spread > 0 ? whole_ * spread / key_spread_ : whole_;
}

bool QuantiserControl::finest() const { return shown() <= FINEST; }

double QuantiserControl::own(FrameEstimate estimate) const {
  const double fresh = std::clamp(estimate.fresh, 0.0, estimate.cost);
  const double per_fresh =
      key_spread_ > 0 ? FRESH_OVER_KEY * whole_ / key_spread_ : std::max(per_estimate_, 0.0);
  return per_estimate_ * (estimate.cost - fresh) + per_fresh * fresh;
}

double QuantiserControl::predicted(Kind kind, int q, FrameEstimate estimate) const {
  const auto finer = [&](double than) { return std::max(0.0, 1 / step(q) - 1 / step(than)); };
  switch (kind) {
    case Kind::KEY:
      return whole() / step(q);
    case Kind::CHANGED: {
      // x264 re-codes at q whatever the decoder shows coarser, moved or not: a moved part's
      // prediction carries its old coarseness.
      return own(estimate) / step(q) +
             sharpen_gain_ * whole(estimate.spread) *
                 ((1 - changed_share_) * finer(rest_) + changed_share_ * finer(changed_q_));
    }
    case Kind::SHARPENING:
      return sharpen_gain_ * whole() *
             ((1 - changed_share_) * finer(rest_) + changed_share_ * finer(changed_q_));
  }
  return 0;
}

int QuantiserControl::sharpening_quantiser() const {
  return std::max(FINEST, static_cast<int>(std::lround(shown())) - LEAST_SHARPENING);
}

double QuantiserControl::sharpening_room(double passes, double fill) const {
  return std::max(per_pass() * passes, bucket() * KEY_SHARE) - fill;
}

bool QuantiserControl::sharpening_fits(std::uint64_t n) const {
  const double passes = static_cast<double>(n > last_pass_ ? n - last_pass_ : 1);
  const double fill = std::max(0.0, fill_ - per_pass() * passes);
  const int q = sharpening_quantiser();
  return q < shown() && sharpening_fits(predicted(Kind::SHARPENING, q, {}), passes, fill, bucket());
}

bool QuantiserControl::sharpening_fits(double bytes, double passes, double fill,
                                       double idle_room) const {
  // Once all sent has gone out, the least sharpening may take more than a key frame's share: at
  // a low bitrate sharpening a whole still picture by three steps can take a second of the link.
  return bytes <= sharpening_room(passes, fill) || (fill <= 0 && bytes <= idle_room);
}

int QuantiserControl::quantiser(Kind kind, std::uint64_t n, FrameEstimate estimate, bool moving) {
  double passes = static_cast<double>(n > last_pass_ ? n - last_pass_ : 1);
  drain_to(n);
  if (kind == Kind::CHANGED) passes = std::min(passes, PASSES_PER_SECOND * CHANGE_SHARE);
  const double share = per_pass() * passes;
  double target = std::max(share * LEAST_SHARE, share - fill_ / PAY_BACK_FRAMES);
  if (kind == Kind::KEY) target = std::max(share, bucket() * KEY_SHARE) - fill_;
  if (kind == Kind::SHARPENING) target = sharpening_room(passes, fill_);
  const int coarsest = kind == Kind::SHARPENING ? sharpening_quantiser() : COARSEST;
  // The finest quantiser that fits; the coarsest allowed when none does.
  int q = FINEST;
  while (q < coarsest && predicted(kind, q, estimate) > target) ++q;
  if (kind == Kind::CHANGED) {
    const int shown_now = static_cast<int>(std::lround(shown()));
    // A change to a still picture (typing) is coded as fine as the picture is shown and no
    // finer: its frame stays small, and the picture is sharpened while it is still.
    if (!moving) return std::max(q, shown_now);
    // While the picture moves every pass, it is re-coded finer than it is shown by
    // LEAST_SHARPENING steps or not at all (a step or two finer only costs bytes), when the
    // link has room for that.
    const int refining = std::max(FINEST, shown_now - LEAST_SHARPENING);
    if (q > refining && q < shown_now) q = shown_now;
    if (q > refining && refining < shown_now) {
      const double room = sharpening_room(passes, fill_);
      int finer = FINEST;
      while (finer < refining && predicted(kind, finer, estimate) > room) ++finer;
      // The change itself keeps to its own share; only the sharpening may take more, half a
      // second at most (the prediction can be short by half).
      if (own(estimate) / step(finer) <= target &&
          sharpening_fits(predicted(kind, finer, estimate), passes, fill_, bucket() / 2)) {
        return finer;
      }
    }
  }
  return q;
}

void QuantiserControl::encoded(Kind kind, std::uint64_t n, int quantiser, std::size_t bytes,
                               FrameEstimate estimate) {
  drain_to(n);
  const double size = static_cast<double>(bytes);
  fill_ += size;
  const double complexity = size * step(quantiser);
  const double q = quantiser;
  switch (kind) {
    case Kind::KEY:
      whole_ = complexity;
      if (estimate.spread > 0) key_spread_ = spread_ = estimate.spread;
      if (per_estimate_ <= 0 && estimate.spread >= LEAST_SCALING_ESTIMATE) {
        per_estimate_ = complexity / estimate.spread;
      }
      rest_ = changed_q_ = q;
      changed_share_ = 0;
      break;
    case Kind::CHANGED: {
      const double matched = estimate.cost - std::clamp(estimate.fresh, 0.0, estimate.cost);
      if (matched >= LEAST_SCALING_ESTIMATE) {
        // The scale of matched blocks: what re-coding the coarser rest and the fresh blocks took
        // is counted as the model has them.
        FrameEstimate rest = estimate;
        rest.cost = rest.fresh;
        const double scale =
            std::max(0.0, size - predicted(kind, quantiser, rest)) * step(q) / matched;
        per_estimate_ = per_estimate_ <= 0 ? scale : (per_estimate_ + scale) / 2;
      }
      if (estimate.spread > 0) spread_ = estimate.spread;
      // Every part shows no coarser than q now; the part changed last and not again joins the
      // rest, and this change is the changed part.
      const double now = std::clamp(estimate.changed_share, 0.0, 1.0);
      rest_ = std::min(rest_, q);
      if (changed_share_ > now && now < 1) {
        rest_ += (std::min(changed_q_, q) - rest_) * (changed_share_ - now) / (1 - now);
      }
      changed_q_ = q;
      changed_share_ = now;
      break;
    }
    case Kind::SHARPENING: {
      const double expected = predicted(kind, quantiser, {}) / sharpen_gain_;
      if (expected > 0) {
        sharpen_gain_ = std::clamp((sharpen_gain_ + size / expected) / 2, 0.05, 4.0);
      }
      rest_ = std::min(rest_, q);
      changed_q_ = std::min(changed_q_, q);
      break;
    }
  }
}

}  // namespace bz::cekirdek
