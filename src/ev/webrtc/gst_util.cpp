#include "ev/webrtc/gst_util.h"

#include <mutex>

namespace bz::webrtc {

Result<void> ensure_gstreamer() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
      ErrorPtr error(raw);
      failure = "GStreamer başlatılamadı: " + error_text(error.get(), "bilinmeyen hata");
      return;
    }
    for (const char* name :
         {"webrtcbin", "appsrc", "appsink", "h264parse", "rtph264pay", "rtpopuspay", "rtpopusdepay",
          "capsfilter", "queue", "fakesink", "rtphdrexttwcc"}) {
      GstElementFactory* factory = gst_element_factory_find(name);
      if (factory == nullptr) {
        failure = std::string("GStreamer öğesi eksik: ") + name;
        return;
      }
      gst_object_unref(factory);
    }
  });
  if (!failure.empty()) return fail(failure);
  return {};
}

std::string error_text(const GError* error, const char* fallback) {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace bz::webrtc
