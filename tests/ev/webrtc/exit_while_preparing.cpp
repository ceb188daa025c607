// A program that ends at once after making a peer connection factory: GStreamer is already up, so
// the factory's preparation thread is making the process's DTLS certificate when main returns.
// Exit must wait for that thread instead of tearing OpenSSL down under it.

#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/peer_connection_gst.h"
#include "ortak/runtime.h"

int main() {
  if (!bz::webrtc::ensure_gstreamer().ok()) return 2;
  bz::webrtc::GstPeerConnectionFactory factory(bz::runtime().executor());
  return 0;
}
