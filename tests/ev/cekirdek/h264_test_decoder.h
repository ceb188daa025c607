#pragma once
// Test-only: the NAL unit types of an Annex-B access unit, and FFmpeg's H.264 decoder to turn
// the encoded frames back into pictures.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace bz::cekirdek::testing {

inline constexpr int NAL_IDR = 5;
inline constexpr int NAL_SPS = 7;
inline constexpr int NAL_PPS = 8;

// nal_unit_type of every NAL unit, in order.
std::vector<int> nal_types(std::span<const std::uint8_t> access_unit);
bool has_nal(std::span<const std::uint8_t> access_unit, int type);
// profile_idc and constraint_set1_flag of the first SPS (66 and true: constrained baseline).
struct SpsProfile {
  int profile_idc = 0;
  bool constraint_set1 = false;
};
std::optional<SpsProfile> sps_profile(std::span<const std::uint8_t> access_unit);

struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y, u, v;  // 4:2:0 planes, tight
};

// Peak signal-to-noise ratio of a decoded picture's luma against an NV12 picture of its size, in
// dB (99 for identical pictures).
double luma_psnr(const DecodedPicture& decoded, std::span<const std::uint8_t> nv12);

class H264TestDecoder {
 public:
  H264TestDecoder();
  ~H264TestDecoder();
  H264TestDecoder(const H264TestDecoder&) = delete;
  H264TestDecoder& operator=(const H264TestDecoder&) = delete;

  // Feeds one access unit; returns the pictures that came out (none or one with this decoder's
  // settings). Sets `failed` on a decoding error, a corrupt picture or any warning of the
  // decoder (it conceals most faults of a stream and only says so in its log).
  std::vector<DecodedPicture> decode(std::span<const std::uint8_t> access_unit);
  bool failed = false;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bz::cekirdek::testing
