#pragma once
// Splices pictures the encoder writes itself into the stream of the H.264 encoder library: a
// "skip frame" is a P picture of one slice whose every macroblock is skipped, so the decoder
// shows the reference picture again at the cost of a dozen bytes instead of a full encoding.
//
// The library counts frame_num only over its own pictures, so each of its slices after a skip
// frame gets frame_num shifted by the skip frames written since its last IDR (the fixed-width
// field is rewritten in place). Skip frames are written only for a stream they fit without
// further edits: progressive, picture order count type 2 (output order = decoding order),
// CAVLC, one slice group, no weighted prediction, a single reference frame (so the decoder's
// reference, the skip frame, holds the same pixels as the library's reference), and only while
// the last picture was a reference picture. Everything else passes through unchanged.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ortak/result.h"

namespace bz::cekirdek {

class SkipFrameSplicer {
 public:
  // Takes one access unit of the library's stream (Annex-B) and gives it back with its slices'
  // frame_num shifted; learns the parameter sets it carries. An error means a slice could not be
  // read: the stream cannot be continued.
  Result<std::vector<std::uint8_t>> pass(std::vector<std::uint8_t> access_unit);

  // Whether a skip frame may follow the last access unit passed.
  bool can_write() const;
  // An access unit of one all-skip P slice after the last picture. Precondition: can_write().
  std::vector<std::uint8_t> skip_frame();

  // Whether the last access unit passed held an IDR picture.
  bool last_was_idr() const { return last_idr_; }

 private:
  struct Sps {
    std::uint32_t id = 0;
    int log2_max_frame_num = 4;
    std::uint32_t macroblocks = 0;  // in one frame
    bool fits = false;              // the stream properties skip frames need
  };
  struct Pps {
    std::uint32_t id = 0;
    std::uint32_t sps_id = 0;
    std::uint32_t ref_idx_l0_default = 1;
    bool deblocking_control = false;
    bool redundant_pic_cnt = false;
    bool fits = false;
  };

  static std::optional<Sps> read_sps(std::span<const std::uint8_t> rbsp);
  static std::optional<Pps> read_pps(std::span<const std::uint8_t> rbsp);
  bool shift_slice(std::vector<std::uint8_t>& nal, bool idr);
  std::uint32_t frame_num_mask() const { return (1u << sps_->log2_max_frame_num) - 1; }

  std::optional<Sps> sps_;
  std::optional<Pps> pps_;
  bool idr_seen_ = false;        // since the parameter sets in use arrived
  bool last_reference_ = false;  // the last picture was a reference picture
  bool last_idr_ = false;
  std::uint32_t shift_ = 0;           // skip frames since the last IDR, modulo MaxFrameNum
  std::uint32_t last_frame_num_ = 0;  // of the last picture, as sent
  std::uint8_t p_ref_idc_ = 2;        // nal_ref_idc of the library's last P slice
};

}  // namespace bz::cekirdek
