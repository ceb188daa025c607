#pragma once
// What a changed picture will cost the encoder, estimated before it is encoded, for the rate
// control (quantiser_control.h): the picture reduced to a quarter in each direction, each 8×8
// block of it matched against the reduced picture before it within REACH reduced pixels, and the
// best sum of absolute differences taken or, when smaller, the block's own spread about its mean
// (what coding it afresh takes). A scroll or a moving window is found by the matching and costs
// little; a picture that changed all at once matches nowhere and costs its spread.
//
// Reduction and matching read the luma once: 0.5 ms at 1920×1080 on one core, where x264's own
// look at a half-size copy of a frame took 2.5 ms of its latency and about 5 ms of its CPU.
// Used by one encoder on its thread.

#include <cstdint>
#include <span>
#include <vector>

namespace bz::cekirdek {

struct FrameEstimate {
  double cost = 0;           // in sums of absolute luma differences of the reduced picture
  double changed_share = 0;  // of the reduced picture's blocks, those not as they were (0 … 1)
  double spread = 0;         // the whole picture's cost coded afresh, in the same unit
  double fresh = 0;          // the part of `cost` from blocks that matched nothing better
};

class FrameCost final {
 public:
  static constexpr int REACH = 2;  // ±8 pixels of the picture

  // The estimate for `luma` (a tight W × H plane) against the picture given before (the first,
  // or one of another size, against nothing: its spread alone, all of it changed).
  FrameEstimate next(std::span<const std::uint8_t> luma, std::uint32_t width, std::uint32_t height);

 private:
  std::vector<std::uint8_t> before_;  // padded by REACH on every side
  std::vector<std::uint8_t> now_;
  std::uint32_t width_ = 0, height_ = 0;  // of the reduced pictures
};

}  // namespace bz::cekirdek
