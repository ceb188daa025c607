// bz-cast-reader NODE: reads the compositor's screen cast from PipeWire node NODE (pipewiresrc,
// the frames as the compositor hands them, no conversion) and prints "deger V T" the first time
// it sees counter value V, T being the moment the frame came out of PipeWire (CLOCK_REALTIME, ms,
// as bz-frame-counter's log and the technician page count). What a change takes to reach it is the
// compositor's share of the product's latency; the rest is the product's.
// Ends on SIGTERM/SIGINT or when the stream ends.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pictures.h"

namespace {

volatile std::sig_atomic_t stop = 0;

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// The counter in a frame of 32-bit pixels (any order of the colour bytes: the strip is black and
// white), read as the technician page reads it.
std::optional<std::uint16_t> read_frame(const GstVideoFrame& frame) {
  using namespace bz::frame_counter;
  const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
  if (width < COUNTER_LEFT + COUNTER_WIDTH || height < COUNTER_TOP + COUNTER_HEIGHT) return {};
  const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(COUNTER_WIDTH) * COUNTER_HEIGHT);
  for (int y = 0; y < COUNTER_HEIGHT; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(COUNTER_TOP + y) * stride;
    for (int x = 0; x < COUNTER_WIDTH; ++x) {
      const std::uint8_t* p = row + (COUNTER_LEFT + x) * 4;
      strip[static_cast<std::size_t>(y) * COUNTER_WIDTH + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
  }
  return read_counter_strip(strip);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "kullanım: bz-cast-reader PIPEWIRE_DÜĞÜMÜ\n");
    return 2;
  }
  gst_init(&argc, &argv);
  // Only 32-bit formats: the reader looks at the compositor's own pixels.
  const std::string description =
      "pipewiresrc path=" + std::string(argv[1]) +
      " always-copy=false ! video/x-raw,format={BGRx,BGRA,RGBx,RGBA,xRGB,ARGB,xBGR,ABGR}"
      " ! appsink name=sink sync=false max-buffers=4 drop=true";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    std::fprintf(stderr, "boru hattı kurulamadı: %s\n", error != nullptr ? error->message : "?");
    return 1;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  std::signal(SIGTERM, [](int) { stop = 1; });
  std::signal(SIGINT, [](int) { stop = 1; });
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::set<std::uint16_t> seen;
  std::size_t frames = 0, unreadable = 0;
  int status = 0;
  while (stop == 0) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 200 * GST_MSECOND);
    if (sample == nullptr) {
      if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
      continue;
    }
    const double at = now_ms();
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      ++frames;
      if (const auto value = read_frame(frame)) {
        if (seen.insert(*value).second) std::printf("deger %u %.3f\n", *value, at);
      } else {
        ++unreadable;
      }
      gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    std::fflush(stdout);
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    std::fprintf(stderr, "yayın okunamadı: %s\n", e != nullptr ? e->message : "?");
    if (e != nullptr) g_error_free(e);
    gst_message_unref(m);
    status = 1;
  }
  gst_object_unref(bus);
  std::printf("bitti %zu kare, %zu okunamadı\n", frames, unreadable);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return status;
}
