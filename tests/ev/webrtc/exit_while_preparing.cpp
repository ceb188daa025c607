// A program that makes a peer connection factory and ends after the number of milliseconds its
// argument gives, so that main returns while the factory's preparation thread may be making the
// process's DTLS certificate. Exit must wait for that thread instead of tearing OpenSSL down
// under it.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/peer_connection_gst.h"
#include "ortak/runtime.h"

int main(int argc, char** argv) {
  if (!bz::webrtc::ensure_gstreamer().ok()) return 2;
  bz::webrtc::GstPeerConnectionFactory factory(bz::runtime().executor());
  if (argc > 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
  return 0;
}
