#include "ev/mod/peer_events.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <string_view>
#include <utility>

#include "ortak/clock.h"

namespace bz::mod {

// Open channels per route, shared with the tasks that serve them.
class PeerEventHandler::Counts {
 public:
  // Takes a place for one more channel of the route; false when it is full.
  bool enter(std::size_t route) {
    std::lock_guard lock(mutex_);
    if (open_[route] >= MAX_CHANNELS_PER_LABEL) return false;
    ++open_[route];
    return true;
  }
  void leave(std::size_t route) {
    std::lock_guard lock(mutex_);
    --open_[route];
  }
  std::size_t open(std::size_t route) const {
    std::lock_guard lock(mutex_);
    return open_[route];
  }

 private:
  mutable std::mutex mutex_;
  std::array<std::size_t, ROUTE_COUNT> open_{};
};

namespace {

// Gives the place back when the channel's task ends, however it ends.
class Place final {
 public:
  Place(std::shared_ptr<PeerEventHandler::Counts> counts, std::size_t route)
      : counts_(std::move(counts)), route_(route) {}
  Place(Place&& other) noexcept
      : counts_(std::exchange(other.counts_, nullptr)), route_(other.route_) {}
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  Place& operator=(Place&&) = delete;
  ~Place() {
    if (counts_) counts_->leave(route_);
  }

 private:
  std::shared_ptr<PeerEventHandler::Counts> counts_;
  std::size_t route_;
};

asio::awaitable<void> serve_channel(ChannelRoutes::ChannelTask task,
                                    std::shared_ptr<DataChannel> channel,
                                    std::shared_ptr<PeerLinkState> link,
                                    Place /*held while the task runs*/) {
  co_await task(std::move(channel), std::move(link));
}

asio::awaitable<void> serve_track(ChannelRoutes::TrackTask task, std::shared_ptr<RemoteTrack> track,
                                  std::shared_ptr<SupportSession> session) {
  co_await task(std::move(track), std::move(session));
}

}  // namespace

asio::awaitable<void> disconnect_grace_timer(std::shared_ptr<PeerLinkState> link, std::uint32_t g,
                                             std::shared_ptr<PendingOfferSlot> offers) {
  bool newer_offer = false;
  if (!offers) {
    co_await async_sleep(DISCONNECT_GRACE);
  } else {
    const Instant end = program_clock().now() + DISCONNECT_GRACE;
    for (Instant now = program_clock().now(); now < end; now = program_clock().now()) {
      // A change of state decides instead of this timer.
      if (link->generation.load() != g) co_return;
      if (offers->lock()->has_value()) {
        newer_offer = true;
        break;
      }
      co_await async_sleep(std::min<Duration>(GRACE_OFFER_CHECK, end - now));
    }
  }
  if (link->generation.load() == g) {
    link->mark_lost(newer_offer ? TEXT_WHY_NEWER_OFFER : TEXT_WHY_GRACE_OVER);
  }
}

PeerEventHandler::PeerEventHandler(std::shared_ptr<PeerLinkState> link, ChannelRoutes routes,
                                   asio::any_io_executor executor,
                                   std::shared_ptr<PendingOfferSlot> offers)
    : link_(std::move(link)),
      routes_(std::move(routes)),
      executor_(std::move(executor)),
      offers_(std::move(offers)),
      counts_(std::make_shared<Counts>()) {}

void PeerEventHandler::on_gathering_state(GatheringState state) {
  if (state == GatheringState::COMPLETE) link_->gathering_complete.signal();
}

void PeerEventHandler::on_connection_state(PeerState state) {
  switch (state) {
    case PeerState::FAILED:
      link_->mark_lost(TEXT_WHY_FAILED);
      break;
    case PeerState::CLOSED:
      link_->mark_lost(TEXT_WHY_CLOSED);
      break;
    case PeerState::CONNECTED:
      link_->generation.fetch_add(1);
      link_->connected.signal();
      break;
    case PeerState::DISCONNECTED: {
      const std::uint32_t g = link_->generation.fetch_add(1) + 1;
      asio::co_spawn(executor_, disconnect_grace_timer(link_, g, offers_), asio::detached);
      link_->held_input->let_go_of_held();
      break;
    }
    default:
      break;
  }
}

void PeerEventHandler::on_data_channel(std::shared_ptr<DataChannel> channel) {
  // A label the stack cannot tell counts as an unknown one.
  const std::string label = channel->label().value_or(std::string());
  std::size_t route = ROUTE_COUNT;
  ChannelRoutes::ChannelTask* task = nullptr;
  if (label == "giris") {
    route = CONTROL;
    task = &routes_.control;
  } else if (label == "dosya") {
    route = FILE;
    task = &routes_.file;
  } else if (label == "gezgin") {
    route = EXPLORER;
    task = &routes_.explorer;
  }
  if (task == nullptr || !*task) return;  // released: nothing serves it
  if (!counts_->enter(route)) {
    channel->close();
    return;
  }
  if (route == CONTROL) {
    // The previous control channel is released; its own task keeps serving it.
    *link_->control_channel.lock() = channel;
  }
  // The explorer reads a request only once the previous one is answered, and its answers wait
  // while the technician takes none: what it sends meanwhile must not pile up without bound.
  if (route == EXPLORER) channel->limit_unread(kanal::REQUEST_CHANNEL_UNREAD_LIMIT);
  asio::co_spawn(executor_, serve_channel(*task, std::move(channel), link_, Place(counts_, route)),
                 asio::detached);
}

void PeerEventHandler::on_remote_track(std::shared_ptr<RemoteTrack> track) {
  if (track->kind() != TrackKind::AUDIO || !routes_.microphone) return;
  asio::co_spawn(executor_, serve_track(routes_.microphone, std::move(track), link_->session),
                 asio::detached);
}

void PeerEventHandler::on_link_quiet() { link_->held_input->let_go_of_held(); }

std::size_t PeerEventHandler::open_channels(std::size_t route) const {
  return counts_->open(route);
}

}  // namespace bz::mod
