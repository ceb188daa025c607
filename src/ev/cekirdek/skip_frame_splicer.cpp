#include "ev/cekirdek/skip_frame_splicer.h"

#include <algorithm>

#include "ev/cekirdek/h264_bitstream.h"

namespace bz::cekirdek {
namespace {

constexpr int NAL_SLICE = 1;
constexpr int NAL_IDR_SLICE = 5;
constexpr int NAL_SPS = 7;
constexpr int NAL_PPS = 8;
constexpr std::uint32_t SLICE_TYPE_P_ONLY = 5;  // P, and every slice of the picture is P

// The slice header fields up to frame_num fit in this many escaped bytes (first_mb_in_slice,
// slice_type and the PPS id are Exp-Golomb codes of at most 31, 9 and 17 bits, frame_num at most
// 16 bits, plus a few emulation prevention bytes).
constexpr std::size_t SLICE_HEAD_BYTES = 24;

bool high_profile(std::uint32_t profile_idc) {
  static constexpr std::uint32_t profiles[] = {100, 110, 122, 244, 44,  83, 86,
                                               118, 128, 138, 139, 134, 135};
  return std::find(std::begin(profiles), std::end(profiles), profile_idc) != std::end(profiles);
}

}  // namespace

std::optional<SkipFrameSplicer::Sps> SkipFrameSplicer::read_sps(
    std::span<const std::uint8_t> rbsp) {
  BitReader r(rbsp);
  Sps sps;
  const std::uint32_t profile_idc = r.bits(8);
  r.bits(16);  // constraint flags, level_idc
  sps.id = r.ue();
  bool fits = true;
  if (high_profile(profile_idc)) {
    const std::uint32_t chroma_format_idc = r.ue();
    if (chroma_format_idc == 3 && r.flag()) fits = false;  // separate colour planes
    r.ue();                                                // bit depths
    r.ue();
    r.flag();  // qpprime_y_zero_transform_bypass_flag
    if (r.flag()) {
      // Scaling matrices: not read; such a stream gets no skip frames, and its frame_num width
      // is unknown, so its slices cannot be edited either.
      return r.failed() ? std::nullopt : std::optional<Sps>(Sps{sps.id, 0, 0, false});
    }
  }
  const std::uint32_t log2_max_frame_num_minus4 = r.ue();
  if (log2_max_frame_num_minus4 > 12) return std::nullopt;
  sps.log2_max_frame_num = static_cast<int>(log2_max_frame_num_minus4) + 4;
  // Other picture order count types carry counts in every slice that skip frames would have to
  // continue; they are not read further.
  if (r.ue() != 2) fits = false;
  if (fits) {
    if (r.ue() != 1) fits = false;  // max_num_ref_frames
    r.flag();                       // gaps_in_frame_num_value_allowed_flag
    const std::uint64_t width_mbs = std::uint64_t{r.ue()} + 1;
    const std::uint64_t height_mbs = std::uint64_t{r.ue()} + 1;
    if (!r.flag()) fits = false;  // frame_mbs_only_flag
    const std::uint64_t macroblocks = width_mbs * height_mbs;
    if (macroblocks > 139'264) fits = false;  // the most any level allows
    sps.macroblocks = static_cast<std::uint32_t>(std::min<std::uint64_t>(macroblocks, 139'264));
  }
  if (r.failed()) return std::nullopt;
  sps.fits = fits;
  return sps;
}

std::optional<SkipFrameSplicer::Pps> SkipFrameSplicer::read_pps(
    std::span<const std::uint8_t> rbsp) {
  BitReader r(rbsp);
  Pps pps;
  pps.id = r.ue();
  pps.sps_id = r.ue();
  bool fits = !r.flag();  // entropy_coding_mode_flag: CABAC would need its own slice data
  r.flag();               // bottom_field_pic_order_in_frame_present_flag: no use with type 2
  if (r.ue() != 0) {
    // Slice groups: not read further.
    if (r.failed()) return std::nullopt;
    pps.fits = false;
    return pps;
  }
  pps.ref_idx_l0_default = r.ue() + 1;
  r.ue();                      // num_ref_idx_l1_default_active_minus1
  if (r.flag()) fits = false;  // weighted_pred_flag
  r.bits(2);                   // weighted_bipred_idc
  r.se();                      // pic_init_qp_minus26
  r.se();                      // pic_init_qs_minus26
  r.se();                      // chroma_qp_index_offset
  pps.deblocking_control = r.flag();
  r.flag();  // constrained_intra_pred_flag
  pps.redundant_pic_cnt = r.flag();
  if (r.failed()) return std::nullopt;
  pps.fits = fits;
  return pps;
}

bool SkipFrameSplicer::shift_slice(std::vector<std::uint8_t>& nal, bool idr) {
  if (!sps_ || !pps_) return false;
  // A stream whose frame_num width is unknown never gets skip frames, so it needs no edit.
  if (sps_->log2_max_frame_num == 0) return shift_ == 0;
  const std::span<const std::uint8_t> payload = std::span<const std::uint8_t>(nal).subspan(1);
  const bool rewrite = shift_ != 0 && !idr;
  // Reading needs only the head; a rewrite edits the whole payload and escapes it again.
  std::vector<std::uint8_t> rbsp =
      unescape_rbsp(rewrite ? payload : payload.first(std::min(payload.size(), SLICE_HEAD_BYTES)));
  BitReader r(rbsp);
  r.ue();  // first_mb_in_slice
  r.ue();  // slice_type
  const std::uint32_t pps_id = r.ue();
  const std::size_t at = r.position();
  const std::uint32_t frame_num = r.bits(sps_->log2_max_frame_num);
  if (r.failed() || pps_id != pps_->id || pps_->sps_id != sps_->id) return false;

  last_frame_num_ = (frame_num + shift_) & frame_num_mask();
  if (rewrite) {
    overwrite_bits(rbsp, at, sps_->log2_max_frame_num, last_frame_num_);
    const std::uint8_t header = nal[0];
    nal = escape_rbsp(rbsp);
    nal.insert(nal.begin(), header);
  }
  return true;
}

Result<std::vector<std::uint8_t>> SkipFrameSplicer::pass(std::vector<std::uint8_t> au) {
  const std::vector<NalUnitSpan> units = annexb_nal_units(au);
  std::vector<std::uint8_t> out;
  bool rebuilt = false;
  std::size_t copied = 0;  // bytes of `au` already in `out`
  bool picture = false, idr = false;
  int ref_idc = 0;
  for (const NalUnitSpan& u : units) {
    const std::span<const std::uint8_t> nal(au.data() + u.start, u.size);
    const int type = nal[0] & 0x1f;
    if (type == NAL_SPS || type == NAL_PPS) {
      const std::vector<std::uint8_t> rbsp = unescape_rbsp(nal.subspan(1));
      const bool read = type == NAL_SPS ? (sps_ = read_sps(rbsp)).has_value()
                                        : (pps_ = read_pps(rbsp)).has_value();
      if (!read) return fail("H.264 parametre kümesi okunamadı.");
      idr_seen_ = false;
      continue;
    }
    if (type != NAL_SLICE && type != NAL_IDR_SLICE) continue;
    picture = true;
    idr = type == NAL_IDR_SLICE;
    ref_idc = (nal[0] >> 5) & 3;
    if (idr) shift_ = 0;
    std::vector<std::uint8_t> slice(nal.begin(), nal.end());
    if (!shift_slice(slice, idr)) return fail("H.264 dilim başlığı okunamadı.");
    if (slice.size() != nal.size() || !std::equal(slice.begin(), slice.end(), nal.begin())) {
      // From here on the access unit is rebuilt: what came before this unit, then this one.
      out.insert(out.end(), au.begin() + static_cast<std::ptrdiff_t>(copied),
                 au.begin() + static_cast<std::ptrdiff_t>(u.start));
      out.insert(out.end(), slice.begin(), slice.end());
      copied = u.start + u.size;
      rebuilt = true;
    }
  }
  if (picture) {
    last_idr_ = idr;
    last_reference_ = ref_idc != 0;
    if (idr) idr_seen_ = true;
    if (!idr && ref_idc != 0) p_ref_idc_ = static_cast<std::uint8_t>(ref_idc);
  }
  if (!rebuilt) return au;
  out.insert(out.end(), au.begin() + static_cast<std::ptrdiff_t>(copied), au.end());
  return out;
}

bool SkipFrameSplicer::can_write() const {
  return sps_ && pps_ && sps_->fits && pps_->fits && pps_->sps_id == sps_->id && idr_seen_ &&
         last_reference_;
}

std::vector<std::uint8_t> SkipFrameSplicer::skip_frame() {
  // A reference picture: it takes the next frame_num, and every later slice of the library is
  // shifted by one more.
  last_frame_num_ = (last_frame_num_ + 1) & frame_num_mask();
  shift_ = (shift_ + 1) & frame_num_mask();
  last_idr_ = false;

  BitWriter w;
  w.put_ue(0);  // first_mb_in_slice
  w.put_ue(SLICE_TYPE_P_ONLY);
  w.put_ue(pps_->id);
  w.put_bits(last_frame_num_, sps_->log2_max_frame_num);
  if (pps_->redundant_pic_cnt) w.put_ue(0);
  if (pps_->ref_idx_l0_default == 1) {
    w.put_flag(false);  // num_ref_idx_active_override_flag
  } else {
    w.put_flag(true);
    w.put_ue(0);  // one reference: the last picture
  }
  w.put_flag(false);                          // ref_pic_list_modification_flag_l0
  w.put_flag(false);                          // adaptive_ref_pic_marking_mode_flag: sliding window
  w.put_se(0);                                // slice_qp_delta
  if (pps_->deblocking_control) w.put_ue(1);  // no deblocking (nothing to filter anyway)
  // slice_data: one run of skipped macroblocks over the whole picture. A P_Skip macroblock
  // whose neighbours are missing or unmoved predicts a zero motion vector, so the run copies
  // the reference picture exactly.
  w.put_ue(sps_->macroblocks);
  w.put_trailing_bits();

  std::vector<std::uint8_t> au = {0, 0, 0, 1,
                                  static_cast<std::uint8_t>((p_ref_idc_ << 5) | NAL_SLICE)};
  const std::vector<std::uint8_t> payload = escape_rbsp(w.bytes());
  au.insert(au.end(), payload.begin(), payload.end());
  return au;
}

}  // namespace bz::cekirdek
