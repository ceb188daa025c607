#pragma once
// What the microphone playback tells about itself, and where its packets come from. The session
// implements the report (its status record's "mikrofon_paket" and "mikrofon_hata"); the packets
// come from the technician's audio track. Called from the playback task and its thread.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bz::mikrofon {

class MicrophoneReport {
 public:
  virtual ~MicrophoneReport() = default;
  // Decoded packets so far.
  virtual void microphone_packets(std::uint32_t count) = 0;
  // Why the microphone cannot be played.
  virtual void microphone_failed(std::string text) = 0;
};

// The next Opus packet of the technician's audio; nothing once the track has ended.
using PacketSource = std::function<asio::awaitable<std::optional<std::vector<std::uint8_t>>>()>;

}  // namespace bz::mikrofon
