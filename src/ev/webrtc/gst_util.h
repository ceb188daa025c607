#pragma once
// Small owners for GStreamer and GLib objects, and the one-time library set-up.

#include <gst/gst.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ev/webrtc/preparation.h"
#include "ortak/result.h"

namespace bz::webrtc {

struct GstObjectUnref {
  void operator()(gpointer object) const {
    if (object) gst_object_unref(object);
  }
};
template <class T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;

struct GstStructureFree {
  void operator()(GstStructure* s) const {
    if (s) gst_structure_free(s);
  }
};
using StructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// GLib user data that holds a C++ object for as long as a closure, probe or handler lives:
// `hold` makes it, `release` / `release_closure` are the matching destroy notifies, `held` reads
// it.
template <class T>
gpointer hold(T value) {
  return new T(std::move(value));
}
template <class T>
void release(gpointer data) {
  delete static_cast<T*>(data);
}
template <class T>
void release_closure(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}
template <class T>
T& held(gpointer data) {
  return *static_cast<T*>(data);
}

// The pad `pad_name` of the first element directly inside `bin` that `factory` made and that has
// such a pad (webrtcbin's SCTP encoder or decoder, say), or null.
GstRef<GstPad> child_pad(GstElement* bin, std::string_view factory, const char* pad_name);

// Initialises GStreamer once and checks that the elements the adapter needs are there; the
// failure text names what is missing.
Result<void> ensure_gstreamer();

// Makes and drops one element of every kind a connection uses, so that the work GStreamer does
// once per process for each kind (loading its plugin, running the plugin's start-up, registering
// its types) and the DTLS certificate that every peer connection of the process shares are done
// before the first offer. Left to that offer, the plugins held its answer up by 170–240 ms here
// on a loaded machine (the SRTP plugin's start-up alone took 65 ms), and GStreamer's DTLS elements
// make the certificate when the first of them is created (an RSA key took 0.25–2.6 s here).
// warm_up_gstreamer() is warm_up_certificate() then warm_up_elements(). Need ensure_gstreamer().
void warm_up_gstreamer();
// The process's DTLS certificate: GStreamer 1.22 makes it (an RSA 2048 key) when the first DTLS
// decoder is created, whatever certificate that decoder is given later.
void warm_up_certificate();
// Every other kind; the last of them waits for the certificate.
void warm_up_elements();

// Once per process: ensure_gstreamer(), then warm_up_certificate() and warm_up_elements() on two
// threads of their own, side by side. The threads are joined before OpenSSL's exit clean-up runs,
// so a process that ends while the certificate is being made waits for it instead of tearing
// OpenSSL down under it.
void prepare_gstreamer();

// The text of a GError, or `fallback` without one.
std::string error_text(const GError* error, const char* fallback);

}  // namespace bz::webrtc
