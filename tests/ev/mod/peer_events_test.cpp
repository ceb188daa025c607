// The peer event handler: connection-state bookkeeping with the 20 s grace (program clock 20
// times faster), gathering wake-ups and the routing of channels and tracks.

#include "ev/mod/peer_events.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <deque>

#include "fake_data_channel.h"
#include "ortak/clock.h"
#include "peer_fakes.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using bz::testing::FakeDataChannel;
using testing::wait_until;

class FakeRemote final : public RemoteTrack {
 public:
  explicit FakeRemote(TrackKind k) : kind_(k) {}
  TrackKind kind() const override { return kind_; }
  asio::awaitable<std::optional<std::vector<std::uint8_t>>> next_packet() override {
    co_return std::nullopt;
  }
  TrackKind kind_;
};

// Routes that record what they were given and hold each channel until the test lets go.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> started;
  std::atomic<bool> release{false};
  std::atomic<int> microphones{0};
};

ChannelRoutes::ChannelTask recording(std::shared_ptr<Recorder> r, std::string name) {
  return [r, name](std::shared_ptr<DataChannel>,
                   std::shared_ptr<PeerLinkState>) -> asio::awaitable<void> {
    {
      std::lock_guard lock(r->mutex);
      r->started.push_back(name);
    }
    while (!r->release.load()) co_await async_sleep(20ms);
  };
}

class PeerEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_program_clock(std::make_shared<ScaledClock>(20)); }

  std::shared_ptr<PeerEventHandler> make() {
    ChannelRoutes routes{
        .control = recording(recorder_, "giris"),
        .file = recording(recorder_, "dosya"),
        .explorer = recording(recorder_, "gezgin"),
        .microphone = [r = recorder_](std::shared_ptr<RemoteTrack>,
                                      std::shared_ptr<SupportSession>) -> asio::awaitable<void> {
          ++r->microphones;
          co_return;
        }};
    return std::make_shared<PeerEventHandler>(link_, routes, runtime().executor(), offers_);
  }
  std::vector<std::string> started() {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->started;
  }
  // Waits for one permit of the signal for at most 5 s of program time; true when it came.
  static asio::awaitable<bool> take_permit(OnePermitSignal& s) {
    auto raced = co_await (s.wait() || async_sleep(5s));
    co_return raced.index() == 0;
  }
  bool signalled(OnePermitSignal& s) {
    auto strand = asio::make_strand(runtime().executor());
    return asio::co_spawn(strand, take_permit(s), asio::use_future).get();
  }

  std::shared_ptr<SupportSession> session_ = std::make_shared<SupportSession>(SessionOptions{});
  std::shared_ptr<PeerLinkState> link_ = std::make_shared<PeerLinkState>(session_);
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  // The session's pending-offer slot; empty unless a test puts an offer there.
  std::shared_ptr<PendingOfferSlot> offers_ = std::make_shared<PendingOfferSlot>();
};

TEST_F(PeerEventsTest, ReconnectWithinTheGraceKeepsTheConnection) {
  auto h = make();
  h->on_connection_state(PeerState::CONNECTED);
  h->on_connection_state(PeerState::DISCONNECTED);
  EXPECT_EQ(link_->generation.load(), 2u);
  std::this_thread::sleep_for(250ms);  // 5 s of program time; nothing is decided before 20 s
  h->on_connection_state(PeerState::CONNECTED);
  EXPECT_EQ(link_->generation.load(), 3u);
  // The first timer fires at 20 s (1 s real) and must see 3, not 2.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(link_->closed.load(), 0);
}

TEST_F(PeerEventsTest, OnlyTheLastDisconnectOfARowClosesAfterItsOwnGrace) {
  auto h = make();
  const auto start = std::chrono::steady_clock::now();
  h->on_connection_state(PeerState::DISCONNECTED);
  std::this_thread::sleep_for(500ms);  // 10 s
  h->on_connection_state(PeerState::DISCONNECTED);
  ASSERT_TRUE(wait_until([&] { return link_->closed.load() == 1; }, 5s));
  // Closed by the second timer: 30 s of program time after the first "disconnected".
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1450ms);
  EXPECT_EQ(*link_->lost_why.lock(), TEXT_WHY_GRACE_OVER);
}

TEST_F(PeerEventsTest, ANewerOfferEndsTheGraceOfASilentLinkButNotAConnectedOne) {
  auto h = make();
  // Connected with an offer waiting: nothing is decided while the link is up.
  h->on_connection_state(PeerState::CONNECTED);
  *offers_->lock() = Json::object();
  std::this_thread::sleep_for(250ms);  // 5 s of program time
  EXPECT_EQ(link_->closed.load(), 0);
  // Silent with the offer waiting: closed within a few checks, long before the 20 s grace (1 s
  // real), and the offer stays for the session to take.
  const auto start = std::chrono::steady_clock::now();
  h->on_connection_state(PeerState::DISCONNECTED);
  ASSERT_TRUE(wait_until([&] { return link_->closed.load() == 1; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(offers_->lock()->has_value());
  // The log can tell this end, which follows the technician's own new start, from one the host
  // decided alone.
  EXPECT_EQ(*link_->lost_why.lock(), TEXT_WHY_NEWER_OFFER);
}

TEST_F(PeerEventsTest, FailedAndClosedCloseAtOnceAndSignalsHoldOnePermit) {
  auto h = make();
  h->on_gathering_state(GatheringState::GATHERING);
  EXPECT_FALSE(signalled(link_->gathering_complete));
  h->on_gathering_state(GatheringState::COMPLETE);
  EXPECT_TRUE(signalled(link_->gathering_complete));
  h->on_connection_state(PeerState::CONNECTED);
  h->on_connection_state(PeerState::CONNECTED);
  EXPECT_EQ(link_->generation.load(), 2u);
  EXPECT_TRUE(signalled(link_->connected));
  EXPECT_FALSE(signalled(link_->connected));
  h->on_connection_state(PeerState::CONNECTING);
  EXPECT_EQ(link_->closed.load(), 0);
  EXPECT_TRUE(link_->lost_why.lock()->empty());
  h->on_connection_state(PeerState::FAILED);
  EXPECT_EQ(link_->closed.load(), 1);
  // The first reason stays.
  h->on_connection_state(PeerState::CLOSED);
  EXPECT_EQ(*link_->lost_why.lock(), TEXT_WHY_FAILED);
}

// Counts the let-gos an input thread of the connection is asked for.
struct CountingInput final : baglanti::HeldInput {
  void let_go_of_held() override { ++let_gos; }
  int let_gos = 0;
};

// A link gone quiet, or "disconnected", lets go of what the technician holds at once, in every
// input thread of the connection; it does not wait for the grace to end the connection.
TEST_F(PeerEventsTest, AQuietOrDisconnectedLinkLetsGoOfWhatTheTechnicianHolds) {
  auto h = make();
  auto first = std::make_shared<CountingInput>();
  auto second = std::make_shared<CountingInput>();
  link_->held_input->add(first);
  link_->held_input->add(second);
  {
    auto ended = std::make_shared<CountingInput>();
    link_->held_input->add(ended);  // its channel ended: nothing is asked of it
  }
  h->on_connection_state(PeerState::CONNECTED);
  EXPECT_EQ(first->let_gos, 0);
  h->on_link_quiet();
  EXPECT_EQ(first->let_gos, 1);
  EXPECT_EQ(second->let_gos, 1);
  h->on_connection_state(PeerState::DISCONNECTED);
  EXPECT_EQ(first->let_gos, 2);
  EXPECT_EQ(link_->closed.load(), 0) << "the connection itself still has its grace";
  h->on_connection_state(PeerState::CONNECTED);
  EXPECT_EQ(first->let_gos, 2);
}

TEST_F(PeerEventsTest, ChannelsAreRoutedByTheirExactLabel) {
  auto h = make();
  std::vector<std::shared_ptr<FakeDataChannel>> channels;
  for (auto label : {std::optional<std::string>("giris"), std::optional<std::string>("dosya"),
                     std::optional<std::string>("gezgin"), std::optional<std::string>("Giris"),
                     std::optional<std::string>("giris "), std::optional<std::string>()}) {
    channels.push_back(std::make_shared<FakeDataChannel>(label));
    h->on_data_channel(channels.back());
  }
  ASSERT_TRUE(wait_until([&] { return started().size() == 3; }));
  auto names = started();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dosya", "gezgin", "giris"}));
  EXPECT_EQ(link_->control_channel.lock()->get(), channels[0].get());
  // Unknown labels are released: nothing keeps them.
  for (std::size_t i = 3; i < channels.size(); ++i) {
    EXPECT_EQ(channels[i].use_count(), 1) << i;
    EXPECT_FALSE(channels[i]->closed());
  }
  // A second "giris" replaces the first in the slot; both are served.
  auto second = std::make_shared<FakeDataChannel>();
  h->on_data_channel(second);
  ASSERT_TRUE(wait_until([&] { return started().size() == 4; }));
  EXPECT_EQ(link_->control_channel.lock()->get(), second.get());
  recorder_->release = true;
}

// Only the explorer, which reads a request once the one before is answered, bounds what may wait
// unread on its channel.
TEST_F(PeerEventsTest, OnlyTheExplorersChannelIsLimitedInWhatWaitsUnread) {
  auto h = make();
  std::vector<std::shared_ptr<FakeDataChannel>> channels;
  for (const char* label : {"giris", "dosya", "gezgin"}) {
    channels.push_back(std::make_shared<FakeDataChannel>(label));
    h->on_data_channel(channels.back());
  }
  ASSERT_TRUE(wait_until([&] { return started().size() == 3; }));
  EXPECT_EQ(channels[0]->unread_limit(), 0u);
  EXPECT_EQ(channels[1]->unread_limit(), 0u);
  EXPECT_EQ(channels[2]->unread_limit(), kanal::REQUEST_CHANNEL_UNREAD_LIMIT);
  recorder_->release = true;
}

TEST_F(PeerEventsTest, APeerCannotHoldMoreThanFourChannelsOfOneLabel) {
  auto h = make();
  std::vector<std::shared_ptr<FakeDataChannel>> channels;
  for (int i = 0; i < 6; ++i) {
    channels.push_back(std::make_shared<FakeDataChannel>("dosya"));
    h->on_data_channel(channels.back());
  }
  ASSERT_TRUE(wait_until([&] { return started().size() == 4; }));
  EXPECT_EQ(h->open_channels(PeerEventHandler::FILE), 4u);
  EXPECT_FALSE(channels[3]->closed());
  EXPECT_TRUE(channels[4]->closed());
  EXPECT_TRUE(channels[5]->closed());
  // Once the served channels end, their places are free again.
  recorder_->release = true;
  ASSERT_TRUE(wait_until([&] { return h->open_channels(PeerEventHandler::FILE) == 0; }));
  recorder_->release = false;
  auto later = std::make_shared<FakeDataChannel>("dosya");
  h->on_data_channel(later);
  ASSERT_TRUE(wait_until([&] { return started().size() == 5; }));
  EXPECT_FALSE(later->closed());
  recorder_->release = true;
}

TEST_F(PeerEventsTest, OnlyAnAudioTrackStartsTheMicrophone) {
  auto h = make();
  h->on_remote_track(std::make_shared<FakeRemote>(TrackKind::VIDEO));
  h->on_remote_track(std::make_shared<FakeRemote>(TrackKind::AUDIO));
  ASSERT_TRUE(wait_until([&] { return recorder_->microphones.load() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recorder_->microphones.load(), 1);
}

}  // namespace
}  // namespace bz::mod
