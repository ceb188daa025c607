#include "ev/mikrofon/jitter_queue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ev/mikrofon/sample_channel.h"

namespace bz::mikrofon {
namespace {

// `ms` milliseconds of stereo samples numbered from `first`.
std::vector<float> block(std::size_t ms, float first = 0) {
  std::vector<float> v(ms * 96);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(JitterQueue, HoldsBackUntilFortyMillisecondsHaveGathered) {
  JitterQueue queue;
  queue.append(block(20));
  EXPECT_EQ(queue.playable_frames(), 0u);
  queue.append(block(19));
  EXPECT_EQ(queue.playable_frames(), 0u);
  EXPECT_FALSE(queue.playing());
  queue.append(block(1));
  EXPECT_EQ(queue.playable_frames(), 1920u);
  EXPECT_TRUE(queue.playing());
}

TEST(JitterQueue, PlaysEvenAFewMillisecondsOnceStartedAndWaitsAgainAfterRunningDry) {
  JitterQueue queue;
  queue.append(block(40));
  ASSERT_EQ(queue.playable_frames(), 1920u);
  std::vector<float> out(2 * 1900);
  queue.take(out);
  EXPECT_EQ(queue.playable_frames(), 20u);  // under the start level, but playing
  out.resize(40);
  queue.take(out);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.playable_frames(), 0u);  // ran dry: playing ends
  EXPECT_FALSE(queue.playing());
  queue.append(block(5));
  EXPECT_EQ(queue.playable_frames(), 0u);  // held back again until 40 ms
  queue.append(block(35));
  EXPECT_EQ(queue.playable_frames(), 1920u);
}

TEST(JitterQueue, ABurstOfThreeHundredMillisecondsIsCutToTheNewestHundred) {
  JitterQueue queue;
  const auto burst = block(300);
  queue.append(burst);
  queue.trim();
  ASSERT_EQ(queue.size(), TRIM_KEEP_FLOATS);
  std::vector<float> out(TRIM_KEEP_FLOATS);
  queue.take(out);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), burst.end() - TRIM_KEEP_FLOATS));
  // Exactly 200 ms is kept whole; one more block past it is trimmed.
  JitterQueue edge;
  edge.append(block(200));
  edge.trim();
  EXPECT_EQ(edge.size(), TRIM_ABOVE_FLOATS);
  edge.append(block(20));
  edge.trim();
  EXPECT_EQ(edge.size(), TRIM_KEEP_FLOATS);
}

TEST(SampleChannel, DropsWhenFullOrAbandonedAndClosesAfterTheLastBlock) {
  auto [sender, receiver] = make_sample_channel(2);
  EXPECT_TRUE(sender.try_send({1}));
  EXPECT_TRUE(sender.try_send({2}));
  EXPECT_FALSE(sender.try_send({3}));  // full
  SampleBlock got;
  EXPECT_EQ(receiver.receive_for(std::chrono::milliseconds(10), got), SampleReceiver::Status::ITEM);
  EXPECT_EQ(got, SampleBlock{1});
  sender.reset();
  EXPECT_EQ(receiver.try_receive(got), SampleReceiver::Status::ITEM);  // buffered still
  EXPECT_EQ(got, SampleBlock{2});
  EXPECT_EQ(receiver.receive_for(std::chrono::milliseconds(10), got),
            SampleReceiver::Status::CLOSED);

  auto [sender2, receiver2] = make_sample_channel(2);
  EXPECT_EQ(receiver2.receive_for(std::chrono::milliseconds(1), got),
            SampleReceiver::Status::TIMED_OUT);
  { auto gone = std::move(receiver2); }
  EXPECT_FALSE(sender2.try_send({1}));  // the receiver is gone
}

}  // namespace
}  // namespace bz::mikrofon
