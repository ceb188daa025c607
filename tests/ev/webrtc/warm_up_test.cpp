// Once the warm-up has run, a connection attempt loads no further GStreamer plugin: the work done
// once per process for each plugin is not left to the first offer, whose answer it held up. The
// test is a process of its own, so no earlier attempt has loaded anything before the warm-up.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ev/webrtc/gst_util.h"
#include "ev/webrtc/peer_connection_gst.h"
#include "offer_attempt.h"
#include "ortak/runtime.h"

namespace bz::webrtc {
namespace {

std::set<std::string> loaded_plugins() {
  std::set<std::string> names;
  GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
  for (GList* item = plugins; item != nullptr; item = item->next) {
    auto* plugin = static_cast<GstPlugin*>(item->data);
    if (gst_plugin_is_loaded(plugin)) names.insert(gst_plugin_get_name(plugin));
  }
  gst_plugin_list_free(plugins);
  return names;
}

TEST(GstWarmUp, AnAttemptAfterTheWarmUpLoadsNoPlugin) {
  ASSERT_TRUE(ensure_gstreamer().ok());
  const std::set<std::string> at_start = loaded_plugins();
  warm_up_gstreamer();
  const std::set<std::string> warmed = loaded_plugins();
  // The warm-up itself loads what a connection needs (a process starts with none of it).
  EXPECT_GT(warmed.size(), at_start.size());

  GstPeerConnectionFactory factory(runtime().executor());
  ASSERT_EQ(testing::run_attempt(factory), "");
  EXPECT_EQ(loaded_plugins(), warmed);
}

}  // namespace
}  // namespace bz::webrtc
