// The adapter's pipelines are freed when a connection attempt ends: repeated attempts that each
// apply an offer, answer and close leave no descriptors or threads behind (webrtcbin's ICE agent
// holds sockets and a thread for as long as the element lives).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ev/webrtc/peer_connection_gst.h"
#include "offer_attempt.h"
#include "ortak/runtime.h"
#include "proc_entries.h"

namespace bz::webrtc {
namespace {

using namespace std::chrono_literals;
using testing::run_attempt;

struct Counts {
  std::size_t fds = 0;
  std::size_t threads = 0;
};
Counts counts() { return {bz::testing::open_fd_count(), bz::testing::thread_count()}; }

TEST(GstPipeline, AttemptsLeaveNoDescriptorsOrThreadsBehind) {
  GstPeerConnectionFactory factory(runtime().executor());
  // The first attempt starts GStreamer's process-wide threads (clock, SCTP timer, task pool).
  ASSERT_EQ(run_attempt(factory), "");
  ASSERT_EQ(run_attempt(factory), "");
  const Counts before = counts();
  constexpr int ATTEMPTS = 5;
  for (int i = 0; i < ATTEMPTS; ++i) ASSERT_EQ(run_attempt(factory), "") << "attempt " << i;
  // Pipelines end on their own threads; wait for the counts to come back, with a limit.
  Counts after = counts();
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while ((after.fds > before.fds || after.threads > before.threads) &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(100ms);
    after = counts();
  }
  EXPECT_LE(after.fds, before.fds);
  EXPECT_LE(after.threads, before.threads);
}

}  // namespace
}  // namespace bz::webrtc
