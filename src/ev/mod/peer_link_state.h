#pragma once
// The state of one connection attempt, shared by the session task, the peer event handler and the
// channel tasks. A new attempt gets a new one, so a resumed connection starts again with screen 0,
// 4,000,000 bit/s, balanced picture mode and sound on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ev/baglanti/connection_settings.h"
#include "ev/baglanti/held_input.h"
#include "ev/cizim/drawing_channel.h"
#include "ev/dosya/file_receive.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/support_session.h"
#include "ortak/locked.h"
#include "ortak/one_permit_signal.h"

namespace bz::mod {

// Why the connection was taken as lost, as the connection log says it.
inline constexpr std::string_view TEXT_WHY_FAILED = "bağlantı durumu: failed";
inline constexpr std::string_view TEXT_WHY_CLOSED = "bağlantı durumu: closed";
inline constexpr std::string_view TEXT_WHY_NEWER_OFFER =
    "bağlantı kopukken teknisyen yeni teklif gönderdi";
inline constexpr std::string_view TEXT_WHY_GRACE_OVER = "bağlantı 20 sn kopuk kaldı";
inline constexpr std::string_view TEXT_WHY_SAMPLE_REFUSED = "görüntü örneği kabul edilmedi";

struct PeerLinkState {
  explicit PeerLinkState(std::shared_ptr<SupportSession> s) : session(std::move(s)) {}
  PeerLinkState(const PeerLinkState&) = delete;
  PeerLinkState& operator=(const PeerLinkState&) = delete;

  // ICE gathering has completed (the answer waits for it).
  OnePermitSignal gathering_complete;
  // The connection changed to "connected".
  OnePermitSignal connected;
  // The last clipboard text received from the technician.
  std::shared_ptr<Locked<std::optional<std::string>>> received_clipboard_text =
      std::make_shared<Locked<std::optional<std::string>>>();
  std::shared_ptr<SupportSession> session;
  // The connection's picture settings, made once here; the capture thread, the control channel,
  // the input thread and the drawing overlay borrow them (one writer per value: see the type).
  const std::shared_ptr<baglanti::ConnectionSettings> settings =
      std::make_shared<baglanti::ConnectionSettings>();
  std::shared_ptr<std::atomic<bool>> audio_enabled = std::make_shared<std::atomic<bool>>(true);
  // The input threads of this connection's "giris" channels, told to let go of what the
  // technician holds once the link is taken as lost.
  const std::shared_ptr<baglanti::HeldInputs> held_input = std::make_shared<baglanti::HeldInputs>();
  // The open drawing overlay's channel; empty until the first accepted stroke. Lock order: this
  // slot before the session's status.
  std::shared_ptr<Locked<std::optional<cizim::DrawingSender>>> drawing_slot =
      std::make_shared<Locked<std::optional<cizim::DrawingSender>>>();
  // The declared sizes of the uploads completed on this connection, whichever "dosya" channel
  // carried them (the 20 GiB limit counts per connection).
  const std::shared_ptr<dosya::UploadTally> uploaded_bytes =
      std::make_shared<dosya::UploadTally>(0);
  // The technician's commands running on this connection (the explorer keeps them few).
  const std::shared_ptr<std::atomic<std::size_t>> running_commands =
      std::make_shared<std::atomic<std::size_t>>(0);
  // The newest "giris" channel; the connected loop sends the host's messages through it.
  Locked<std::shared_ptr<DataChannel>> control_channel;
  // Moved on by every change to "connected" and to "disconnected"; only grows.
  std::atomic<std::uint32_t> generation{0};
  // The connection is to be treated as lost; never cleared.
  std::atomic<std::uint8_t> closed{0};
  // Why it was first taken as lost, for the connection log: the stack's own state, or the peer
  // gone quiet while the technician's page already sent a new offer, or for the whole grace.
  Locked<std::string> lost_why;

  // Marks the connection lost; the first reason given stays.
  void mark_lost(std::string_view why) {
    {
      auto kept = lost_why.lock();
      if (kept->empty()) *kept = why;
    }
    closed.store(1);
  }
};

}  // namespace bz::mod
