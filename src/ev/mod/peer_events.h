#pragma once
// The handler of one connection attempt's peer events: the end of ICE gathering wakes the answer,
// connection-state changes keep the attempt's generation counter and closed flag (with a 20 s
// grace after "disconnected"), each data channel the technician opens is routed by its exact
// label, and the technician's microphone track is handed to its playback. A link gone quiet, or
// "disconnected", lets go of every key and button the technician holds on this computer at once,
// rather than only when the grace ends the connection.
//
// The stack calls the handler on one strand, one event at a time; the handler starts detached
// tasks on `executor` and never blocks.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ev/mod/peer_connection.h"
#include "ev/mod/peer_link_state.h"
#include "ev/mod/peer_slots.h"

namespace bz::mod {

inline constexpr std::chrono::seconds DISCONNECT_GRACE{20};
// How often a running grace looks for a newer offer from the technician.
inline constexpr std::chrono::milliseconds GRACE_OFFER_CHECK{150};

// Channels the technician may hold open at once per label; each "giris" runs an input thread, so
// a peer must not be able to open them without limit. Further ones are closed at once.
inline constexpr std::size_t MAX_CHANNELS_PER_LABEL = 4;

// The tasks that serve what the technician opens, built by the composition root (ev/host). Each
// runs detached until its channel or track ends; a label without a task is released unserved.
struct ChannelRoutes {
  using ChannelTask = std::function<asio::awaitable<void>(std::shared_ptr<DataChannel>,
                                                          std::shared_ptr<PeerLinkState>)>;
  using TrackTask = std::function<asio::awaitable<void>(std::shared_ptr<RemoteTrack>,
                                                        std::shared_ptr<SupportSession>)>;
  ChannelTask control;   // "giris", after it has been stored as the control channel
  ChannelTask file;      // "dosya"
  ChannelTask explorer;  // "gezgin"
  TrackTask microphone;  // an audio track
};

class PeerEventHandler final : public PeerEvents {
 public:
  // `offers` is the session's pending-offer slot: a newer offer that is waiting there while the
  // link has gone silent ends the grace at once (may be null: then the grace always runs out).
  PeerEventHandler(std::shared_ptr<PeerLinkState> link, ChannelRoutes routes,
                   asio::any_io_executor executor,
                   std::shared_ptr<PendingOfferSlot> offers = nullptr);

  void on_gathering_state(GatheringState state) override;
  void on_connection_state(PeerState state) override;
  void on_data_channel(std::shared_ptr<DataChannel> channel) override;
  void on_remote_track(std::shared_ptr<RemoteTrack> track) override;
  void on_link_quiet() override;

  // Channels of the label being served right now (for tests and the limit).
  std::size_t open_channels(std::size_t route) const;

  enum Route : std::size_t { CONTROL = 0, FILE = 1, EXPLORER = 2, ROUTE_COUNT = 3 };
  class Counts;

 private:
  std::shared_ptr<PeerLinkState> link_;
  ChannelRoutes routes_;
  asio::any_io_executor executor_;
  std::shared_ptr<PendingOfferSlot> offers_;
  std::shared_ptr<Counts> counts_;
};

// Runs the grace of one "disconnected"; when the counter has not moved on from g by its end, marks
// the connection closed. The technician's newer offer waiting in `offers` (may be null) ends it
// early: the page that made it has replaced this connection, so the silent link will not come
// back, and waiting out the grace would only keep the technician waiting for the answer.
asio::awaitable<void> disconnect_grace_timer(std::shared_ptr<PeerLinkState> link, std::uint32_t g,
                                             std::shared_ptr<PendingOfferSlot> offers = nullptr);

}  // namespace bz::mod
