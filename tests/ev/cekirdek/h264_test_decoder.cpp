#include "h264_test_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace bz::cekirdek::testing {
namespace {

// What the decoder finds wrong but conceals (a frame_num out of turn, a missing reference, a
// damaged slice) it only logs, at warning level or above: such a message counts as a failure.
std::atomic<int> decoder_complaints{0};

void count_complaints(void* object, int level, const char* format, va_list args) {
  if (level <= AV_LOG_WARNING) decoder_complaints.fetch_add(1);
  av_log_default_callback(object, level, format, args);
}

}  // namespace

std::vector<int> nal_types(std::span<const std::uint8_t> au) {
  std::vector<int> types;
  for (std::size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      types.push_back(au[i + 3] & 0x1f);
      i += 3;
    }
  }
  return types;
}

bool has_nal(std::span<const std::uint8_t> au, int type) {
  for (int t : nal_types(au)) {
    if (t == type) return true;
  }
  return false;
}

std::optional<SpsProfile> sps_profile(std::span<const std::uint8_t> au) {
  for (std::size_t i = 0; i + 5 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && (au[i + 3] & 0x1f) == NAL_SPS) {
      return SpsProfile{au[i + 4], (au[i + 5] & 0x40) != 0};
    }
  }
  return std::nullopt;
}

struct H264TestDecoder::State {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
};

H264TestDecoder::H264TestDecoder() : state_(std::make_unique<State>()) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  state_->context = avcodec_alloc_context3(codec);
  state_->context->thread_count = 1;  // one picture out per access unit in
  // Strict: stop at the first error instead of concealing it.
  state_->context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CAREFUL;
  av_log_set_callback(count_complaints);
  if (avcodec_open2(state_->context, codec, nullptr) < 0) failed = true;
  state_->packet = av_packet_alloc();
  state_->frame = av_frame_alloc();
}

H264TestDecoder::~H264TestDecoder() {
  av_frame_free(&state_->frame);
  av_packet_free(&state_->packet);
  avcodec_free_context(&state_->context);
}

std::vector<DecodedPicture> H264TestDecoder::decode(std::span<const std::uint8_t> au) {
  std::vector<DecodedPicture> out;
  std::vector<std::uint8_t> padded(au.begin(), au.end());
  padded.resize(au.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  state_->packet->data = padded.data();
  state_->packet->size = static_cast<int>(au.size());
  const int complaints = decoder_complaints.load();
  if (avcodec_send_packet(state_->context, state_->packet) < 0) {
    failed = true;
    return out;
  }
  while (avcodec_receive_frame(state_->context, state_->frame) == 0) {
    const AVFrame* f = state_->frame;
    if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0) failed = true;
    DecodedPicture p;
    p.width = f->width;
    p.height = f->height;
    auto copy_plane = [&](int plane, int w, int h, std::vector<std::uint8_t>& dst) {
      dst.resize(static_cast<std::size_t>(w) * h);
      for (int row = 0; row < h; ++row) {
        std::memcpy(dst.data() + static_cast<std::size_t>(row) * w,
                    f->data[plane] + static_cast<std::ptrdiff_t>(row) * f->linesize[plane], w);
      }
    };
    copy_plane(0, f->width, f->height, p.y);
    copy_plane(1, f->width / 2, f->height / 2, p.u);
    copy_plane(2, f->width / 2, f->height / 2, p.v);
    out.push_back(std::move(p));
  }
  if (decoder_complaints.load() != complaints) failed = true;
  return out;
}

double luma_psnr(const DecodedPicture& decoded, std::span<const std::uint8_t> nv12) {
  const std::size_t pixels = static_cast<std::size_t>(decoded.width) * decoded.height;
  double sum = 0;
  for (std::size_t i = 0; i < pixels && i < nv12.size(); ++i) {
    const double e = static_cast<double>(decoded.y[i]) - static_cast<double>(nv12[i]);
    sum += e * e;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(pixels)));
}

}  // namespace bz::cekirdek::testing
