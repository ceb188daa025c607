#pragma once
// The end of GStreamer's background preparation, for code that does not use GStreamer itself.

namespace bz::webrtc {

// Waits for prepare_gstreamer's threads, if any. The plugins they load read the environment
// (NSS, through the SRTP library, does), so a process that changes it afterwards waits first.
void finish_preparation();

}  // namespace bz::webrtc
