// GLib's slice allocator, which GStreamer uses for its buffers, events and objects, hands out
// plain malloc blocks in every program that uses the adapter: its own caches would keep what is
// freed, and what they keep grows with every connection's threads.

#include <glib.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>

#include "address_sanitizer.h"
#include "ev/webrtc/gst_util.h"

namespace bz::webrtc {
namespace {

// Registered only in builds without the sanitizers: their allocator keeps no malloc statistics,
// and a test that skipped itself there would check nothing.
static_assert(!BZ_ADDRESS_SANITIZER, "reads glibc's malloc statistics");

TEST(GlibSlices, FreedSlicesGoBackToMalloc) {
  ASSERT_TRUE(ensure_gstreamer().ok());
  // 4,000 small slices, then freed: the slice allocator's caches would keep all of them (about
  // 290 KB); from malloc they are in use while held and gone once freed.
  constexpr std::size_t SIZE = 40;
  static std::array<void*, 4000> slices;
  const std::size_t start = mallinfo2().uordblks;
  for (auto& slice : slices) slice = g_slice_alloc(SIZE);
  const std::size_t held = mallinfo2().uordblks;
  for (auto* slice : slices) g_slice_free1(SIZE, slice);
  const std::size_t freed = mallinfo2().uordblks;
  EXPECT_GE(held - start, slices.size() * SIZE);
  EXPECT_LT(freed - start, 16u * 1024) << "the slices stayed with GLib after they were freed";
}

}  // namespace
}  // namespace bz::webrtc
