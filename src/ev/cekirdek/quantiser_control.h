#pragma once
// The rate control of the H.264 encoder: a quantiser chosen for each frame, which x264 then uses
// as it is (its constant-quantiser mode).
//
// x264's own average-bitrate control first estimates every frame's cost on a half-size copy of
// it, on the calling thread before the slices start: about a third of its CPU and 2.5 ms of each
// frame's latency at 1920×1080. This control predicts a frame's bytes at each quantiser from
// - the changed picture's own estimate (frame_cost.h): its matched blocks scaled by what the last
//   changed pictures cost against theirs, its fresh blocks as a key frame's;
// - what re-coding whatever the decoder shows coarser costs (a moved part's prediction carries
//   its old coarseness): the difference between key frames of the picture at the two
//   quantisers, scaled by what sharpening frames cost against that;
// and takes the finest quantiser whose bytes fit the frame's share of the link: the passes it
// stands for at the mean bitrate, less what a leaky bucket of the bytes not yet carried still
// holds (paid back over a second), and at most a fifth of a second of the link however long the
// picture was still (a picture that changed all at once comes coarse and is sharpened after).
// A change to a still picture is coded no finer than the picture is shown (typing stays small
// and sharp); a picture that moves every pass is re-coded finer when the link has room. A key
// frame gets up to a third of a second of the link. A picture being sharpened (unchanged) steps
// its quantiser down by three or more each frame, once the link has room for that (the encoder
// repeats the picture until then).
// Used by one encoder on its thread.

#include <cstddef>
#include <cstdint>

#include "ev/cekirdek/frame_cost.h"

namespace bz::cekirdek {

class QuantiserControl final {
 public:
  enum class Kind { KEY, CHANGED, SHARPENING };

  static constexpr int FINEST = 14;    // below it desktop pictures gain nothing visible
  static constexpr int COARSEST = 51;  // H.264's coarsest step

  // `kbps`: the mean bitrate; `pixels`: the picture's size, for the first guess of its
  // complexity. Time is counted in passes of the capture (30 a second).
  QuantiserControl(std::uint32_t kbps, std::uint64_t pixels);

  void set_rate(std::uint32_t kbps);
  // The quantiser for the frame of pass `n` (not before the last encoded frame's pass);
  // `estimate`: a CHANGED or KEY picture's (FrameCost); `moving`: the picture changed in every
  // pass for a while (no still pass to sharpen it in).
  int quantiser(Kind kind, std::uint64_t n, FrameEstimate estimate = {}, bool moving = false);
  // The frame of pass `n` came out of x264 as `bytes` at `quantiser` (a KEY when it was an IDR,
  // whatever was asked); `estimate` as given for it.
  void encoded(Kind kind, std::uint64_t n, int quantiser, std::size_t bytes,
               FrameEstimate estimate = {});
  // The picture shown is at the finest step: sharpening it further gains nothing.
  bool finest() const;
  // Whether a sharpening frame at pass `n` fits what the link has room for.
  bool sharpening_fits(std::uint64_t n) const;
  // Bytes sent beyond what the link has carried since (tests).
  double backlog() const { return fill_; }

 private:
  void drain_to(std::uint64_t n);
  double per_pass() const;
  double bucket() const;
  // A changed picture's complexity: its matched blocks at the scale learnt, its fresh ones as
  // a key frame's with P frames' extra cost.
  double own(FrameEstimate estimate) const;
  // Bytes predicted for a frame of `kind` at quantiser `q`.
  double predicted(Kind kind, int q, FrameEstimate estimate) const;
  // Bytes a frame that sharpens may take, `passes` after the last, with `fill` not yet sent,
  // and whether `bytes` of it may go (up to `idle_room` once nothing is left to send).
  double sharpening_room(double passes, double fill) const;
  bool sharpening_fits(double bytes, double passes, double fill, double idle_room) const;
  // The quantiser a sharpening frame takes at most.
  int sharpening_quantiser() const;
  // The picture the decoder shows, as one quantiser: its rest's and the last changed part's.
  double shown() const;
  // The complexity of the picture coded afresh: the last key frame's, scaled by the pictures'
  // spreads (`spread`: a new picture's; none: the picture now).
  double whole(double spread = 0) const;

  std::uint32_t kbps_;
  double fill_ = 0;              // bytes encoded and not yet carried at the mean bitrate
  std::uint64_t last_pass_ = 0;  // the pass the bucket was drained to
  double whole_;                 // complexity of the last key frame
  double key_spread_ = 0;        // its picture's spread (FrameEstimate)
  double spread_ = 0;            // the spread of the picture now
  double per_estimate_ = 0;      // complexity of a changed picture's matched blocks per unit
  double sharpen_gain_ = 1;      // sharpening bytes against the key frames' difference in cost
  double rest_ = COARSEST;       // the quantiser the decoder shows the picture's still rest at
  double changed_q_ = COARSEST;  // and the last changed part at
  double changed_share_ = 0;     // the share of the picture that part is
};

}  // namespace bz::cekirdek
