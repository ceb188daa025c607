#include "ev/webrtc/sctp_flight.h"

namespace bz::webrtc {
namespace {

constexpr std::size_t COMMON_HEADER = 12;
constexpr std::uint8_t CHUNK_DATA = 0;
constexpr std::uint8_t CHUNK_SACK = 3;
constexpr std::uint8_t CHUNK_I_DATA = 64;
constexpr std::size_t DATA_HEADER = 16;
constexpr std::size_t I_DATA_HEADER = 20;

std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// TSNs wrap around: a is after b when the distance forward from b is under half the space.
bool after(std::uint32_t a, std::uint32_t b) {
  return a != b && static_cast<std::uint32_t>(a - b) < 0x80000000u;
}

// Calls `each(type, chunk)` for every whole chunk of the packet; stops at a malformed length.
template <typename F>
void for_each_chunk(std::span<const std::uint8_t> packet, F&& each) {
  std::size_t at = COMMON_HEADER;
  while (at + 4 <= packet.size()) {
    const std::size_t length = read16(packet, at + 2);
    if (length < 4 || at + length > packet.size()) return;
    each(packet[at], packet.subspan(at, length));
    at += (length + 3) & ~std::size_t{3};
  }
}

}  // namespace

void SctpFlight::outgoing(std::span<const std::uint8_t> packet) {
  std::lock_guard lock(mutex_);
  for_each_chunk(packet, [&](std::uint8_t type, std::span<const std::uint8_t> chunk) {
    const std::size_t header = type == CHUNK_DATA ? DATA_HEADER : type == CHUNK_I_DATA ? I_DATA_HEADER : 0;
    if (header == 0 || chunk.size() < header) return;
    const std::uint32_t tsn = read32(chunk, 4);
    if (highest_sent_ && !after(tsn, *highest_sent_)) return;  // sent before: a retransmission
    highest_sent_ = tsn;
    const auto bytes = static_cast<std::uint32_t>(chunk.size() - header);
    if (unacknowledged_.size() >= MAX_UNACKNOWLEDGED_CHUNKS) {
      unacknowledged_.clear();
      in_flight_ = 0;
      acknowledging_ = false;
    }
    unacknowledged_.push_back(Sent{tsn, read16(chunk, 8), bytes});
    in_flight_ += bytes;
  });
}

void SctpFlight::incoming(std::span<const std::uint8_t> packet) {
  std::lock_guard lock(mutex_);
  for_each_chunk(packet, [&](std::uint8_t type, std::span<const std::uint8_t> chunk) {
    if (type != CHUNK_SACK || chunk.size() < 8) return;
    const std::uint32_t cumulative = read32(chunk, 4);
    while (!unacknowledged_.empty() && !after(unacknowledged_.front().tsn, cumulative)) {
      const Sent& sent = unacknowledged_.front();
      acknowledged_[sent.stream] += sent.bytes;
      in_flight_ -= sent.bytes;
      unacknowledged_.pop_front();
      acknowledging_ = true;
    }
  });
}

std::uint64_t SctpFlight::acknowledged(std::uint16_t stream) const {
  std::lock_guard lock(mutex_);
  const auto it = acknowledged_.find(stream);
  return it == acknowledged_.end() ? 0 : it->second;
}

bool SctpFlight::acknowledging() const {
  std::lock_guard lock(mutex_);
  return acknowledging_;
}

std::uint64_t SctpFlight::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

}  // namespace bz::webrtc
