// The audio sample pump on a fake track: one 20 ms sample per packet, the sound's figures every
// 50 packets, and its end on a closed queue or a failed write.

#include "ev/mod/sample_pump.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <future>
#include <tuple>
#include <vector>

#include "ev/mod/media_config.h"
#include "ortak/runtime.h"
#include "peer_fakes.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using testing::FakeTrack;
using testing::wait_until;

struct Pump {
  std::future<void> start(AudioLevels levels) {
    return asio::co_spawn(asio::make_strand(runtime().executor()),
                          sample_pump(std::move(receiver), track, session, std::move(levels)),
                          asio::use_future);
  }
  // Puts one packet, waiting while the queue is full.
  bool put(std::uint8_t tag) {
    return wait_until([&] {
      std::vector<std::uint8_t> packet{0xfc, tag};
      return sender.try_put(std::move(packet)) == PutResult::ACCEPTED;
    });
  }

  std::shared_ptr<SupportSession> session = std::make_shared<SupportSession>(SessionOptions{});
  std::shared_ptr<FakeTrack> track = std::make_shared<FakeTrack>(audio_track_spec(77));
  ses::AudioPacketSender sender;
  ses::AudioPacketReceiver receiver;
  Pump() { std::tie(sender, receiver) = ses::make_audio_packet_queue(); }
};

TEST(SamplePump, WritesEveryPacketAndPutsTheFiguresEveryFiftyPackets) {
  Pump pump;
  // What the record said each time the peak was taken, and the peaks handed out.
  auto seen = std::make_shared<std::vector<std::uint32_t>>();
  auto session = pump.session;
  AudioLevels levels{
      .take_peak =
          [seen, session] {
            seen->push_back(session->status.lock()->ses_paket);
            return seen->size() == 1 ? 0.25f : 0.5f;
          },
      .self_excluded = [] { return true; },
  };
  auto done = pump.start(std::move(levels));
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(pump.put(static_cast<std::uint8_t>(i)));
  pump.sender.reset();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);

  const auto written = pump.track->written();
  ASSERT_EQ(written.size(), 120u);
  EXPECT_EQ(written[119], (std::vector<std::uint8_t>{0xfc, 119}));
  EXPECT_EQ(pump.track->last_duration.load(), 20ms);
  EXPECT_EQ(*seen, (std::vector<std::uint32_t>{0, 50}));  // one take at 50, one at 100
  const auto status = clone_status(*pump.session->status.lock());
  EXPECT_EQ(status.ses_paket, 100u);
  EXPECT_EQ(status.ses_tepe, 0.5f);
  EXPECT_TRUE(status.ses_surec_disi);
}

TEST(SamplePump, AFailedWriteEndsThePumpAndClosesTheQueueForTheSoundThread) {
  Pump pump;
  pump.track->fail_writes = true;
  auto done = pump.start({});
  ASSERT_TRUE(pump.put(1));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  std::vector<std::uint8_t> packet{0xfc, 2};
  EXPECT_EQ(pump.sender.try_put(std::move(packet)), PutResult::CLOSED);
  EXPECT_EQ(pump.session->status.lock()->ses_paket, 0u);
}

}  // namespace
}  // namespace bz::mod
