#include "ev/webrtc/sctp_flight_gst.h"

#include "ev/webrtc/gst_util.h"

namespace bz::webrtc {
namespace {

enum class Way { OUT, IN };

struct Watch {
  std::shared_ptr<SctpFlight> flight;
  Way way;
};

void count(const Watch& watch, GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const std::span<const std::uint8_t> packet(map.data, map.size);
  if (watch.way == Way::OUT) {
    watch.flight->outgoing(packet);
  } else {
    watch.flight->incoming(packet);
  }
  gst_buffer_unmap(buffer, &map);
}

GstPadProbeReturn on_packet(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const Watch& watch = held<Watch>(data);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    count(watch, GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) count(watch, gst_buffer_list_get(list, i));
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

std::shared_ptr<SctpFlight> watch_sctp_flight(GstElement* webrtc) {
  GstRef<GstPad> out = child_pad(webrtc, "sctpenc", "src");
  GstRef<GstPad> in = child_pad(webrtc, "sctpdec", "sink");
  if (!out || !in) return nullptr;
  auto flight = std::make_shared<SctpFlight>();
  const auto types =
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
  gst_pad_add_probe(out.get(), types, on_packet, hold(Watch{flight, Way::OUT}), release<Watch>);
  gst_pad_add_probe(in.get(), types, on_packet, hold(Watch{flight, Way::IN}), release<Watch>);
  return flight;
}

}  // namespace bz::webrtc
