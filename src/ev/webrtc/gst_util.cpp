#include "ev/webrtc/gst_util.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace bz::webrtc {
namespace {

// GLib 2.74's slice allocator, which GStreamer uses for its buffers, events, caps and objects,
// keeps freed blocks in caches per thread and in pages it seldom gives back. Every connection
// starts and ends dozens of GStreamer threads, and what the slice allocator holds grew with every
// reconnection (measured with the reconnection soak against the same host on plain malloc).
// GLib takes this setting only before its first slice is allocated, which happens in its own
// start-up code; an executable's pre-initialisation array runs before any library's start-up
// code (and the environment cannot carry it: libc sets the environment up again after this
// runs). Newer GLib versions take every slice from malloc anyway.
void glib_slices_from_malloc(int, char**, char**) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Only executables have a pre-initialisation array; every program that uses the adapter links
// this file, since it calls ensure_gstreamer().
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const glib_slices_entry)(int, char**, char**) = glib_slices_from_malloc;

}  // namespace

GstRef<GstPad> child_pad(GstElement* bin, std::string_view factory, const char* pad_name) {
  GstRef<GstPad> found;
  GstIterator* it = gst_bin_iterate_elements(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* f = gst_element_get_factory(element);
    if (f && std::string_view(GST_OBJECT_NAME(f)) == factory) {
      found.reset(gst_element_get_static_pad(element, pad_name));
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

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

namespace {

// Every element a connection makes: those the adapter names, then those webrtcbin makes when it
// applies an offer and answers (RTP session, ICE, DTLS and SRTP, data channels). The DTLS decoder,
// which makes the process's certificate, is left out: it has a thread of its own (see
// prepare_gstreamer). The SRTP-DTLS decoder holds a DTLS decoder, whose start waits for that
// certificate, so it comes last.
constexpr const char* CONNECTION_ELEMENTS[] = {
    "webrtcbin",     "appsrc",       "appsink",       "h264parse",    "rtph264pay",
    "rtpopuspay",    "rtpopusdepay", "capsfilter",    "queue",        "fakesink",
    "rtphdrexttwcc", "rtpbin",       "rtpsession",    "rtpssrcdemux", "rtpjitterbuffer",
    "rtpptdemux",    "rtprtxsend",   "rtprtxreceive", "rtpstorage",   "rtpfunnel",
    "rtpulpfecenc",  "rtpulpfecdec", "rtpredenc",     "rtpreddec",    "nicesrc",
    "nicesink",      "dtlssrtpenc",  "dtlssrtpdemux", "dtlsenc",      "srtpenc",
    "srtpdec",       "sctpenc",      "sctpdec",       "funnel",       "clocksync",
    "dtlssrtpdec",
};

void make_and_drop(const char* name) {
  if (GstElement* element = gst_element_factory_make(name, nullptr)) {
    gst_object_unref(gst_object_ref_sink(element));
  }
}

// Loads the DTLS plugin, so that making the certificate does not queue behind the loading of
// the other plugins (GStreamer loads one plugin at a time).
void load_certificate_plugin() {
  if (GstElementFactory* factory = gst_element_factory_find("dtlsdec")) {
    if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
      gst_object_unref(loaded);
    }
    gst_object_unref(factory);
  }
}

// The threads of prepare_gstreamer; never destroyed: joined by finish_preparation at exit.
std::vector<std::thread>* preparing = nullptr;
pid_t preparing_process = 0;  // a forked child that calls exit has no such threads

}  // namespace

void finish_preparation() {
  static std::mutex joining;
  std::lock_guard lock(joining);
  if (preparing == nullptr || ::getpid() != preparing_process) return;
  for (std::thread& thread : *preparing) {
    // A preparation thread may itself end the process (GStreamer exits from a plugin's fault).
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
}

void warm_up_certificate() {
  // Without a certificate of its own a DTLS decoder takes the process's, made with the first one.
  make_and_drop("dtlsdec");
}

void warm_up_elements() {
  for (const char* name : CONNECTION_ELEMENTS) make_and_drop(name);
}

void warm_up_gstreamer() {
  warm_up_certificate();
  warm_up_elements();
}

void prepare_gstreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL registers its exit clean-up when it is first initialised. Initialised here, before
    // the join is registered, that clean-up runs after the join (exit runs handlers last first).
    // A call without options returns at once without initialising anything, so one is named.
    if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) return;
    preparing_process = ::getpid();
    preparing = new std::vector<std::thread>();
    preparing->reserve(2);
    // Side by side: the certificate's key is the longest part and keeps one core busy, while the
    // other plugins load. One after the other, the first offer to a freshly started host waited
    // for the plugins after the key (150-300 ms on a loaded machine). They start once the DTLS
    // plugin is loaded: GStreamer loads one plugin at a time, and the key would wait behind them.
    static std::latch certificate_plugin_loaded(1);
    try {
      preparing->emplace_back([] {
        const bool ready = ensure_gstreamer().ok();  // else the first connection reports it
        if (ready) load_certificate_plugin();
        certificate_plugin_loaded.count_down();
        if (ready) warm_up_certificate();
      });
      preparing->emplace_back([] {
        certificate_plugin_loaded.wait();
        if (ensure_gstreamer().ok()) warm_up_elements();
      });
    } catch (const std::system_error&) {
      // No (second) thread: the first offer does what is left.
    }
    std::atexit(finish_preparation);
  });
}

std::string error_text(const GError* error, const char* fallback) {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace bz::webrtc
