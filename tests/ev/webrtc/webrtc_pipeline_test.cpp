// The adapter's pipelines are freed when a connection attempt ends: repeated attempts that each
// apply an offer, answer and close leave no descriptors or threads behind (webrtcbin's ICE agent
// holds sockets and a thread for as long as the element lives), and nothing of a freed pipeline
// still listens to an ICE transport that outlives it.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The ICE transport of every webrtcbin whose pipeline starts to stop, with a reference, taken by
// a GStreamer tracer hook in the thread that stops it.
std::atomic<bool> g_collect{false};
std::mutex g_ice_mutex;
std::vector<GObject*> g_ice;

void take_ice_transport(GstElement* webrtc) {
  GObject* sctp = nullptr;
  g_object_get(webrtc, "sctp-transport", &sctp, nullptr);
  if (sctp == nullptr) return;
  GObject* dtls = nullptr;
  g_object_get(sctp, "transport", &dtls, nullptr);
  g_object_unref(sctp);
  if (dtls == nullptr) return;
  GObject* ice = nullptr;
  g_object_get(dtls, "transport", &ice, nullptr);
  g_object_unref(dtls);
  if (ice == nullptr) return;
  std::lock_guard lock(g_ice_mutex);
  g_ice.push_back(ice);
}

void on_state_change(GObject*, GstClockTime, GstElement* element, GstStateChange transition) {
  if (!g_collect.load() || !GST_IS_PIPELINE(element) ||
      transition != GST_STATE_CHANGE_PLAYING_TO_PAUSED) {
    return;
  }
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(element));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* child = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(child);
    if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "webrtcbin")
      take_ice_transport(child);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

GType state_tracer_type() {
  static const GType type =
      g_type_register_static_simple(GST_TYPE_TRACER, "BzTestStateTracer", sizeof(GstTracerClass),
                                    nullptr, sizeof(GstTracer), nullptr, GTypeFlags{});
  return type;
}

// webrtcbin's transport bins follow the ICE transport's state from the ICE agent's thread; a
// report that came while the pipeline was being freed reached a freed bin and crashed the host as
// a peer went. Here the ICE transport is kept beyond its pipeline: once the attempt has ended no
// handler may be left on it, and a late report reaches nothing.
TEST(GstPipeline, AnIceTransportThatOutlivesItsPipelineReachesNothingOfIt) {
  GstPeerConnectionFactory factory(runtime().executor());
  ASSERT_EQ(run_attempt(factory), "");  // GStreamer is set up by the first attempt
  // Registered for the process (GStreamer keeps every tracer to its end).
  auto* tracer = static_cast<GstTracer*>(g_object_new(state_tracer_type(), nullptr));
  gst_tracing_register_hook(tracer, "element-change-state-pre", G_CALLBACK(on_state_change));
  g_collect = true;
  const std::string attempt = run_attempt(factory);
  g_collect = false;
  ASSERT_EQ(attempt, "");
  std::vector<GObject*> ice;
  {
    std::lock_guard lock(g_ice_mutex);
    ice.swap(g_ice);
  }
  ASSERT_EQ(ice.size(), 1u) << "one bundled ICE transport per attempt";
  const guint notify = g_signal_lookup("notify", G_TYPE_OBJECT);
  for (GObject* transport : ice) {
    EXPECT_FALSE(g_signal_has_handler_pending(transport, notify, 0, FALSE));
    g_object_notify(transport, "state");  // with a handler left, this reached the freed bin
    g_object_unref(transport);
  }
}

}  // namespace
}  // namespace bz::webrtc
