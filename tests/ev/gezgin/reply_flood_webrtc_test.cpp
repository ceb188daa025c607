// A technician that stops reading the explorer channel but keeps asking, over a real WebRTC
// connection on loopback: 20,000 listings whose replies each fit one message. The host must stop
// taking requests while its replies cannot go, so its memory grows by the requests alone, not by
// their replies; once the technician reads again, every request is answered (whole, or ended
// with the given-up text). Large requests sent on meanwhile close the channel once 4 MiB of them
// wait unread. The figures are printed for the record.
//
// How the technician stops reading: its webrtcbin (GStreamer 1.22) hands each received message
// to the application from its own task queue, and its SCTP decoder queues each stream's messages
// without a bound, so a message handler that blocks holds neither: the association goes on
// acknowledging everything (seen: with the handler held, the host's replies to 3,000 requests were
// all acknowledged, the host took every request, and the 45 MB of replies piled up on the
// technician's side instead). What does stop it is its SCTP receive: here every packet that
// carries data to it is dropped before its SCTP decoder, while the packets that only acknowledge
// its own requests pass. To the host this is a peer that acknowledges none of the replies, and its
// unsent and unacknowledged bytes grow as they would toward a peer whose receive window stays shut.
//
// Not in the sanitizer build: its allocator keeps freed memory aside, so the heap figures say
// nothing there.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "../dosya/temp_folder.h"
#include "../dosya/webrtc_pair.h"
#include "ev/gezgin/wire_path.h"
#include "ev/kanal/whole_message.h"
#include "ev/webrtc/gst_util.h"
#include "explorer_webrtc_host.h"
#include "large_replies.h"
#include "ortak/json.h"
#include "ortak/runtime.h"

namespace bz::gezgin {
namespace {

namespace fs = std::filesystem;
using bz::testing::WebrtcPair;
using testing::read_reply;
using namespace std::chrono_literals;

constexpr int FLOOD = 20000;
// The host's growth allowed while the requests wait: the 20,000 requests themselves as the host
// holds them and what its SCTP stack keeps, far below the 300 MB of replies.
constexpr std::size_t GROWTH_LIMIT = 40u << 20;

// The process's heap in use (every arena of glibc's allocator and its mapped blocks) and its
// resident size.
struct Memory {
  std::size_t heap = 0;
  std::size_t resident = 0;
};

Memory memory_now() {
  const struct mallinfo2 info = mallinfo2();
  std::size_t pages = 0;
  std::size_t resident_pages = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident_pages;
  return {info.uordblks + info.hblkhd,
          resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))};
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }
double mib_growth(std::size_t now, std::size_t before) {
  return now >= before ? mib(now - before) : -mib(before - now);
}

// The host's explorer channel as its front uses it, watched: how many events the front has taken,
// and how often since it last took one the sender found the channel's window full.
class WatchedChannel final : public kanal::DataChannel {
 public:
  explicit WatchedChannel(std::shared_ptr<kanal::DataChannel> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> label() const override { return inner_->label(); }
  asio::awaitable<Result<void>> send_text(std::string text) override {
    return inner_->send_text(std::move(text));
  }
  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t> data) override {
    return inner_->send_binary(std::move(data));
  }
  asio::awaitable<kanal::ChannelEvent> next_event() override {
    kanal::ChannelEvent event = co_await inner_->next_event();
    full_looks_ = 0;
    ++taken_;
    co_return event;
  }
  void close() override { inner_->close(); }
  std::uint64_t buffered_amount() const override {
    const std::uint64_t amount = inner_->buffered_amount();
    if (amount > kanal::PIECE_BUFFER_LIMIT) ++full_looks_;
    return amount;
  }
  std::size_t max_message_size() const override { return inner_->max_message_size(); }

  int taken() const { return taken_; }
  int full_looks() const { return full_looks_; }
  std::uint64_t unacknowledged() const { return inner_->buffered_amount(); }

 private:
  std::shared_ptr<kanal::DataChannel> inner_;
  std::atomic<int> taken_{0};
  mutable std::atomic<int> full_looks_{0};
};

// Drops, while `holding`, every SCTP packet toward the technician that carries data (a DATA or
// I-DATA chunk); its acknowledgements of what it sent still come through.
struct ReceiveHold {
  std::atomic<bool> holding{false};
  std::atomic<std::uint64_t> dropped{0};
};

bool carries_data(const std::uint8_t* packet, std::size_t size) {
  constexpr std::size_t COMMON_HEADER = 12;
  for (std::size_t at = COMMON_HEADER; at + 4 <= size;) {
    const std::uint8_t type = packet[at];
    const std::size_t length = (std::size_t{packet[at + 2]} << 8) | packet[at + 3];
    if (type == 0 || type == 64) return true;
    if (length < 4) return false;
    at += (length + 3) & ~std::size_t{3};
  }
  return false;
}

bool buffer_carries_data(GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  const bool data = carries_data(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  return data;
}

GstPadProbeReturn hold_received_data(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto& hold = *static_cast<ReceiveHold*>(self);
  if (!hold.holding.load()) return GST_PAD_PROBE_OK;
  bool data = false;
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    data = buffer_carries_data(GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list) && !data; ++i)
      data = buffer_carries_data(gst_buffer_list_get(list, i));
  }
  if (!data) return GST_PAD_PROBE_OK;
  ++hold.dropped;
  return GST_PAD_PROBE_DROP;
}

// Puts `hold` before the technician's SCTP decoder; false when it has none.
bool hold_technicians_receive(WebrtcPair& pair, ReceiveHold& hold) {
  webrtc::GstRef<GstPad> decoder_in = webrtc::child_pad(pair.webrtcbin(), "sctpdec", "sink");
  if (!decoder_in) return false;
  gst_pad_add_probe(
      decoder_in.get(),
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      hold_received_data, &hold, nullptr);
  return true;
}

// Polls `condition` every 5 ms for at most `limit`.
template <class F>
bool wait_until(F condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A folder of 188 files: its listing is about 15 KB, within one message.
fs::path folder_of_188_files(const fs::path& root) {
  const fs::path folder = root / "orta";
  fs::create_directories(folder);
  for (int i = 0; i < 188; ++i) {
    std::ofstream(folder / ("kayit-dosyasi-" + std::to_string(100000 + i) + ".txt")) << i;
  }
  return folder;
}

TEST(ReplyFloodOverWebrtc, AHostWhoseRepliesCannotGoStopsTakingRequests) {
  ReceiveHold hold;  // outlives the technician's pipeline, whose probe reads it
  bz::testing::TempFolder root;
  const std::string folder = *to_wire_path(folder_of_188_files(root.path()));
  auto host = testing::ExplorerHost::on(root.path());
  std::mutex mutex;
  std::shared_ptr<WatchedChannel> watched;
  WebrtcPair pair(
      [host, &mutex, &watched](std::shared_ptr<mod::DataChannel> channel) {
        auto front_channel = std::make_shared<WatchedChannel>(channel);
        {
          std::lock_guard lock(mutex);
          watched = front_channel;
        }
        std::lock_guard lock(host->mutex);
        host->explorer = channel;
        host->tasks.push_back(asio::co_spawn(
            runtime().executor(), explorer_request_front(front_channel, host->session, host->tools),
            asio::use_future));
      },
      "gezgin");
  pair.connect();
  ASSERT_TRUE(host->wait_for_channel());
  const std::shared_ptr<WatchedChannel> channel = [&] {
    std::lock_guard lock(mutex);
    return watched;
  }();
  ASSERT_TRUE(hold_technicians_receive(pair, hold));

  // One listing read normally: it fits one message.
  const auto liste = [&](const std::string& id) {
    return dump_json(Json{{"id", id}, {"t", "liste"}, {"yol", folder}});
  };
  pair.send_text(liste("w"));
  const testing::ReceivedReply first = read_reply(pair);
  ASSERT_EQ(first.fault, "");
  ASSERT_FALSE(first.in_pieces());
  ASSERT_GT(first.text.size(), 12000u);
  ASSERT_LE(first.text.size(), kanal::PIECE_BYTES);
  const Memory before = memory_now();

  // The technician stops reading and asks 20,000 times.
  hold.holding = true;
  const auto flood_start = std::chrono::steady_clock::now();
  for (int i = 0; i < FLOOD; ++i) pair.send_text(liste("f" + std::to_string(i)));
  // Every request has reached the host, and the host has either taken them all or stopped
  // taking them while its sender waits on the full window.
  const bool settled = wait_until(
      [&] {
        return pair.buffered() == 0 &&
               (channel->taken() >= 1 + FLOOD || channel->full_looks() >= 50);
      },
      120s);
  const Memory held = memory_now();
  const int taken = channel->taken() - 1;
  const std::uint64_t unacknowledged = channel->unacknowledged();
  const double held_after =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_start).count();

  // Reading again: every request is answered once, whole or ended with the given-up text.
  hold.holding = false;
  std::set<std::string> answered;
  int given_up = 0;
  std::string fault;
  while (answered.size() < static_cast<std::size_t>(FLOOD)) {
    const testing::ReceivedReply got = read_reply(pair);
    if (!got.fault.empty()) {
      fault = got.fault + " after " + std::to_string(answered.size()) + " answers";
      break;
    }
    const Json reply = Json::parse(got.text, nullptr, false);
    const std::string id = reply.is_object() ? reply.value("id", "") : "";
    const std::string type = reply.is_object() ? reply.value("t", "") : "";
    const bool whole = type == "liste" && reply.contains("ogeler");
    const bool ended = type == "hata" && reply.value("ileti", "") == TEXT_REPLY_GIVEN_UP;
    if (id.empty() || id[0] != 'f' || !(whole || ended) || !answered.insert(id).second) {
      fault = "an unexpected reply: " + got.text.substr(0, 200);
      break;
    }
    given_up += ended ? 1 : 0;
  }
  const double all_answered_after =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_start).count();
  const Memory after = memory_now();

  std::printf(
      "listing of %zu bytes; %d requests taken by the host while the technician read nothing "
      "(%.1f s, %llu bytes unacknowledged, %llu data packets held back); heap %+.1f MiB, "
      "resident %+.1f MiB; %zu answered (%d given up) after %.1f s; then heap %+.1f MiB, "
      "resident %+.1f MiB\n",
      first.text.size(), taken, held_after, static_cast<unsigned long long>(unacknowledged),
      static_cast<unsigned long long>(hold.dropped.load()), mib_growth(held.heap, before.heap),
      mib_growth(held.resident, before.resident), answered.size(), given_up, all_answered_after,
      mib_growth(after.heap, before.heap), mib_growth(after.resident, before.resident));
  EXPECT_TRUE(settled) << "the requests never reached the host, or it neither took them all nor "
                          "stopped";
  EXPECT_GT(unacknowledged, kanal::PIECE_BUFFER_LIMIT)
      << "the technician's hold did not keep the host's replies unacknowledged";
  EXPECT_LT(taken, FLOOD) << "the host took every request while no reply could go";
  EXPECT_LE(held.heap, before.heap + GROWTH_LIMIT)
      << "the host kept the replies: " << mib_growth(held.heap, before.heap) << " MiB";
  EXPECT_EQ(fault, "");
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(FLOOD));

  pair.close();
  host->expect_tasks_end();
}

// The same technician sending large requests: the host reads none while its replies wait, so
// what piles up is what the technician sends. Past the explorer's limit of unread requests the
// host closes the channel (its front ends) instead of holding 90 MB of them.
TEST(ReplyFloodOverWebrtc, LargeRequestsPilingUpUnreadCloseTheChannel) {
  constexpr int LARGE = 1500;
  constexpr std::size_t PADDING = 60000;  // 90 MB in all
  ReceiveHold hold;
  bz::testing::TempFolder root;
  const std::string folder = *to_wire_path(folder_of_188_files(root.path()));
  auto host = testing::ExplorerHost::on(root.path());
  std::mutex mutex;
  std::shared_ptr<WatchedChannel> watched;
  std::future<void> front;
  WebrtcPair pair(
      [host, &mutex, &watched, &front](std::shared_ptr<mod::DataChannel> channel) {
        // As the session's router limits an explorer channel.
        channel->limit_unread(kanal::REQUEST_CHANNEL_UNREAD_LIMIT);
        auto front_channel = std::make_shared<WatchedChannel>(channel);
        std::lock_guard lock(mutex);
        watched = front_channel;
        front = asio::co_spawn(runtime().executor(),
                               explorer_request_front(front_channel, host->session, host->tools),
                               asio::use_future);
        std::lock_guard host_lock(host->mutex);
        host->explorer = channel;
      },
      "gezgin");
  pair.connect();
  ASSERT_TRUE(host->wait_for_channel());
  ASSERT_TRUE(hold_technicians_receive(pair, hold));
  const auto front_ended = [&] {
    std::lock_guard lock(mutex);
    return front.valid() && front.wait_for(0s) == std::future_status::ready;
  };

  const std::string padding(PADDING, 'a');
  const auto large = [&](const std::string& id) {
    return dump_json(Json{{"dolgu", padding}, {"id", id}, {"t", "liste"}, {"yol", folder}});
  };
  pair.send_text(large("w"));
  const testing::ReceivedReply first = read_reply(pair);
  ASSERT_EQ(first.fault, "");
  const Memory before = memory_now();

  // The technician stops reading and sends on, a window's worth at a time as a browser does.
  hold.holding = true;
  int sent = 0;
  for (; sent < LARGE && !front_ended(); ++sent) {
    if (!wait_until([&] { return pair.buffered() <= kanal::SEND_WINDOW_BYTES || front_ended(); },
                    30s)) {
      break;  // the host takes nothing more and keeps the channel open
    }
    pair.send_text(large("b" + std::to_string(sent)));
  }
  const bool ended = wait_until(front_ended, 30s);
  const Memory held = memory_now();
  std::printf(
      "%d requests of %zu bytes sent while the technician read nothing; the host's front %s; "
      "heap %+.1f MiB, resident %+.1f MiB\n",
      sent, PADDING, ended ? "ended (channel closed)" : "still serving",
      mib_growth(held.heap, before.heap), mib_growth(held.resident, before.resident));
  EXPECT_TRUE(ended) << "the host kept the channel open while its unread requests piled up";
  EXPECT_LT(sent, LARGE) << "the host took every request";
  EXPECT_LE(held.heap, before.heap + GROWTH_LIMIT)
      << "the host kept the requests: " << mib_growth(held.heap, before.heap) << " MiB";

  hold.holding = false;
  pair.close();
  host->expect_tasks_end();
}

}  // namespace
}  // namespace bz::gezgin
