// The connected phase on fakes: a fake capture thread whose frames the test puts one at a time,
// a recording control channel, fake sound and clipboard workers. After a frame is written the
// phase sends the host's messages; the test checks them once the next frame has been written,
// which the phase only takes after it has finished the previous pass.

#include "ev/mod/connected_phase.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ev/mod/chat.h"
#include "ev/mod/host_messages.h"
#include "ev/mod/media_config.h"
#include "fake_data_channel.h"
#include "ortak/runtime.h"
#include "peer_fakes.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using bz::testing::FakeDataChannel;
using cekirdek::CursorState;
using testing::FakeTrack;
using testing::wait_until;

const std::string BILGI =
    R"({"bitince_kilit":false,"ciz":true,"gezgin":true,"gezgin_islem":true,"isletim":"linux",)"
    R"("karart":false,)"
    R"("kayit":true,"kilit":true,"kip":true,"komut":false,"mikrofon":true,"sistem":true,)"
    R"("surec":true,"surum":"0.8.21","t":"bilgi","vurire":false,"yazici":false})";
const std::string IZINLER_ALL = R"({"giris":true,"pano":true,"t":"izinler"})";
const std::string SCREENS = R"({"liste":[],"secili":0,"t":"ekranlar","tumu":false})";

std::string type_of(const std::string& text) { return parse_json(text).value().value("t", ""); }

std::vector<std::string> types(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(type_of(t));
  return out;
}

// What the fake workers were given.
struct Started {
  std::mutex mutex;
  std::optional<cekirdek::CaptureHandles> capture;
  std::optional<ClipboardWatcherHandles> clipboard;
  std::optional<SystemAudioHandles> audio;
  int printer_queries = 0;
};

// One phase on fakes. The phase runs on its own strand of the run time; the video track holds
// each write until the test lets it through (see pass()).
struct Rig {
  Rig() {
    *link->control_channel.lock() = channel;
    video->hold = true;
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A phase still running is ended, so that no task outlives the test.
  ~Rig() {
    if (!done.valid()) return;
    session->stop_requested = 1;
    video->hold = false;
    {
      std::lock_guard lock(started->mutex);
      if (started->capture) started->capture->frames.reset();
      if (started->audio) started->audio->packets.reset();
    }
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  }

  ConnectedWorkers workers() {
    auto s = started;
    return ConnectedWorkers{
        .start_capture =
            [s](cekirdek::CaptureHandles h) {
              std::lock_guard lock(s->mutex);
              s->capture.emplace(std::move(h));
            },
        .start_system_audio =
            [s](SystemAudioHandles h) {
              std::lock_guard lock(s->mutex);
              s->audio.emplace(std::move(h));
            },
        .audio_levels = {},
        .start_clipboard_watcher =
            [s](ClipboardWatcherHandles h) {
              std::lock_guard lock(s->mutex);
              s->clipboard.emplace(std::move(h));
            },
        .printer_exists = printer_exists,
        .blanking_unavailable = blanking_unavailable,
    };
  }

  // Starts the phase and waits until its capture has been started (when it gets that far).
  void start(bool wait_for_capture = true) {
    ConnectedPhaseArgs args{
        .link = link,
        .video = video,
        .audio = audio,
        .end_reason = end_reason,
        .workers = workers(),
        .task_executor = runtime().executor(),
        .agent = agent,
        .device_request_mode = device_request_mode,
        .log = [l = log_lines](std::string line) { l->lock()->push_back(std::move(line)); },
    };
    done = asio::co_spawn(strand, run_connected_phase(std::move(args)), asio::use_future);
    if (wait_for_capture) {
      ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(started->mutex);
        return started->capture.has_value();
      }));
    }
  }

  // Puts one frame into the video queue.
  void put_frame(std::uint8_t tag = 0x65) {
    std::lock_guard lock(started->mutex);
    cekirdek::EncodedFrame f{0, 0, 0, 1, tag};
    ASSERT_EQ(started->capture->frames.try_put(std::move(f)), PutResult::ACCEPTED);
  }

  // Completes one more pass: lets the held frame through and brings the next one up to the
  // track. The phase takes that frame only after the pass has sent all its messages, and sends
  // none of the next pass's before the test lets it through again.
  void pass() {
    if (video->arrived.load() == 0) {
      put_frame();
      ASSERT_TRUE(wait_until([&] { return video->arrived.load() == 1; }));
    }
    const int next = video->arrived.load() + 1;
    video->let_through = next - 1;
    put_frame();
    ASSERT_TRUE(wait_until([&] { return video->arrived.load() == next; }));
  }

  // Lets every write through from now on.
  void release() { video->hold = false; }

  std::optional<ConnectedEnd> end() {
    if (done.wait_for(10s) != std::future_status::ready) return std::nullopt;
    return done.get();
  }

  void set_cursor(CursorState c) {
    std::lock_guard lock(started->mutex);
    *started->capture->cursor->lock() = std::move(c);
  }
  void set_screen_list(std::string text) {
    std::lock_guard lock(started->mutex);
    *started->capture->screen_list->lock() = std::move(text);
  }
  std::optional<std::string> screen_list() {
    std::lock_guard lock(started->mutex);
    return *started->capture->screen_list->lock();
  }
  void set_clipboard_text(std::string text) {
    std::lock_guard lock(started->mutex);
    *started->clipboard->text_outbox->lock() = std::move(text);
  }
  std::optional<std::string> clipboard_text() {
    std::lock_guard lock(started->mutex);
    return *started->clipboard->text_outbox->lock();
  }
  std::shared_ptr<std::atomic<bool>> stop_flag() {
    std::lock_guard lock(started->mutex);
    return started->capture->stop;
  }
  std::vector<std::string> chat_outbox() { return *session->chat_outbox.lock(); }
  SupportStatus status() { return clone_status(*session->status.lock()); }

  std::shared_ptr<SupportSession> session = std::make_shared<SupportSession>(SessionOptions{});
  std::shared_ptr<PeerLinkState> link = std::make_shared<PeerLinkState>(session);
  std::shared_ptr<FakeTrack> video = std::make_shared<FakeTrack>(video_track_spec(1111));
  std::shared_ptr<FakeTrack> audio = std::make_shared<FakeTrack>(audio_track_spec(2222));
  std::shared_ptr<EndReasonSlot> end_reason = std::make_shared<EndReasonSlot>();
  std::shared_ptr<FakeDataChannel> channel = std::make_shared<FakeDataChannel>();
  std::shared_ptr<Started> started = std::make_shared<Started>();
  std::shared_ptr<Locked<std::vector<std::string>>> log_lines =
      std::make_shared<Locked<std::vector<std::string>>>();
  std::function<std::optional<std::string>()> blanking_unavailable;
  std::function<bool()> printer_exists = [s = started] {
    std::lock_guard lock(s->mutex);
    ++s->printer_queries;
    return true;
  };
  asio::strand<asio::any_io_executor> strand = asio::make_strand(runtime().executor());
  bool agent = false;
  bool device_request_mode = false;
  std::future<ConnectedEnd> done;
};

TEST(ConnectedPhase, AfterAFrameTheHostsMessagesGoOutInOrderWithTheirExactTexts) {
  Rig rig;
  rig.start();
  rig.set_cursor({1.0f, 0.25f, true, "default"});
  rig.set_screen_list(SCREENS);
  rig.session->chat_outbox.lock()->push_back("merhaba");
  *rig.session->clipboard_outbox.lock() = Json{{"t", "pano_dosya"}, {"sayi", 1}, {"ad", "a.txt"}};
  rig.set_clipboard_text("kopya");
  rig.pass();
  EXPECT_EQ(rig.channel->sent(), (std::vector<std::string>{
                                     R"({"g":true,"s":"default","t":"imlec","x":1.0,"y":0.25})",
                                     BILGI,
                                     SCREENS,
                                     R"({"m":"merhaba","t":"sohbet"})",
                                     IZINLER_ALL,
                                     R"({"ad":"a.txt","sayi":1,"t":"pano_dosya"})",
                                     R"({"m":"kopya","t":"pano"})",
                                 }));
  EXPECT_EQ(rig.status().giden_imlec, 1u);
  EXPECT_EQ(rig.status().giden_pano, 1u);
  EXPECT_EQ(rig.video->last_duration.load(), 33ms);
  {
    std::lock_guard lock(rig.started->mutex);
    EXPECT_EQ(rig.started->printer_queries, 0);  // not the agent: never asked
  }

  // Only what changed goes out after later frames; "bilgi" never again.
  rig.pass();
  EXPECT_EQ(rig.channel->sent().size(), 7u);
  rig.set_cursor({0.5f, 0.25f, true, "default"});
  rig.session->input_disabled = 1;
  rig.pass();
  const auto sent = rig.channel->sent();
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[7], R"({"g":true,"s":"default","t":"imlec","x":0.5,"y":0.25})");
  EXPECT_EQ(sent[8], R"({"giris":false,"pano":true,"t":"izinler"})");
  EXPECT_EQ(rig.status().giden_imlec, 2u);
}

TEST(ConnectedPhase, CursorNumbersAreTheWidenedFloatsShortestFormOrNull) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    CursorState cursor;
    std::string text;
  } cases[] = {
      {{1.0f, 0.25f, true, "default"}, R"({"g":true,"s":"default","t":"imlec","x":1.0,"y":0.25})"},
      {{0.1f, 0.5f, false, "text"},
       R"({"g":false,"s":"text","t":"imlec","x":0.10000000149011612,"y":0.5})"},
      {{0.0f, 1.0f, true, "pointer"}, R"({"g":true,"s":"pointer","t":"imlec","x":0.0,"y":1.0})"},
      {{nan, inf, true, "default"}, R"({"g":true,"s":"default","t":"imlec","x":null,"y":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(cursor_message(c.cursor), c.text);
}

TEST(ConnectedPhase, AClipboardTextIsCutSoThatItsMessageFitsTheChannel) {
  const std::string ascii(60000, 'a');
  EXPECT_EQ(clipboard_text_message(ascii), "{\"m\":\"" + ascii + "\",\"t\":\"pano\"}");
  // 60,000 characters of four bytes: the most that fit in 65,536 bytes, whole characters only.
  std::string wide;
  for (int i = 0; i < 60000; ++i) wide += "\U0001F600";
  const std::string message = clipboard_text_message(wide);
  const std::size_t overhead = std::string("{\"m\":\"\",\"t\":\"pano\"}").size();
  EXPECT_EQ(message.size(), overhead + (MAX_CHANNEL_MESSAGE - overhead) / 4 * 4);
  // Escaped characters count as written.
  const std::string quotes(40000, '"');
  const std::string escaped = clipboard_text_message(quotes);
  EXPECT_LE(escaped.size(), MAX_CHANNEL_MESSAGE);
  EXPECT_GE(escaped.size(), MAX_CHANNEL_MESSAGE - 1);
  EXPECT_EQ(clipboard_text_message("kısa"), "{\"m\":\"kısa\",\"t\":\"pano\"}");
}

TEST(ConnectedPhase, CapabilitiesFollowTheModeTheSessionAndThePrinter) {
  const struct {
    Capabilities in;
    bool vurire, yazici, unattended;
  } cases[] = {
      {{.agent = false, .device_request_mode = false, .printer = false, .blanking_unavailable = {}},
       false,
       false,
       false},
      {{.agent = false, .device_request_mode = true, .printer = true, .blanking_unavailable = {}},
       false,
       false,
       true},
      {{.agent = true, .device_request_mode = true, .printer = true, .blanking_unavailable = {}},
       true,
       true,
       true},
      {{.agent = true, .device_request_mode = false, .printer = false, .blanking_unavailable = {}},
       true,
       false,
       false},
  };
  for (const auto& c : cases) {
    const Json bilgi = parse_json(capabilities_message(c.in)).value();
    EXPECT_EQ(bilgi.size(), 17u);
    EXPECT_EQ(bilgi["vurire"], c.vurire);
    EXPECT_EQ(bilgi["yazici"], c.yazici);
    for (const char* key : {"karart", "bitince_kilit", "komut"}) {
      EXPECT_EQ(bilgi[key], c.unattended) << key;
    }
    for (const char* key : {"kip", "kayit", "mikrofon", "kilit", "gezgin", "gezgin_islem", "surec",
                            "sistem", "ciz"}) {
      EXPECT_EQ(bilgi[key], true) << key;
    }
    EXPECT_EQ(bilgi["surum"], "0.8.21");
    EXPECT_EQ(bilgi["isletim"], "linux");
  }
}

TEST(ConnectedPhase, AnUnattendedSessionsCapabilitiesOfferBlankingTheLockAndCommands) {
  Rig rig;
  rig.device_request_mode = true;
  rig.start();
  rig.pass();
  const auto sent = rig.channel->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0],
            R"({"bitince_kilit":true,"ciz":true,"gezgin":true,"gezgin_islem":true,)"
            R"("isletim":"linux","karart":true,)"
            R"("kayit":true,"kilit":true,"kip":true,"komut":true,"mikrofon":true,"sistem":true,)"
            R"("surec":true,"surum":"0.8.21","t":"bilgi","vurire":false,"yazici":false})");
}

// Where the session cannot blank, an unattended session's "bilgi" says why, so that the page
// shows the item disabled; a session that offers no blanking does not ask.
TEST(ConnectedPhase, AnUnattendedSessionThatCannotBlankSaysWhy) {
  for (const bool unattended : {true, false}) {
    Rig rig;
    rig.device_request_mode = unattended;
    auto asked = std::make_shared<std::atomic<int>>(0);
    rig.blanking_unavailable = [asked]() -> std::optional<std::string> {
      ++*asked;
      return "Wayland oturumunda ekran karart\u0131lam\u0131yor.";
    };
    rig.start();
    // The look runs beside the frames: "bilgi" goes with the first frame after it.
    for (int i = 0; i < 50 && rig.channel->sent().empty(); ++i) rig.pass();
    const auto sent = rig.channel->sent();
    ASSERT_FALSE(sent.empty());
    const Json bilgi = parse_json(sent[0]).value();
    EXPECT_EQ(bilgi["karart"], unattended);
    if (unattended) {
      EXPECT_EQ(bilgi["karart_yok"], "Wayland oturumunda ekran karart\u0131lam\u0131yor.");
      EXPECT_EQ(asked->load(), 1);
    } else {
      EXPECT_FALSE(bilgi.contains("karart_yok"));
      EXPECT_EQ(asked->load(), 0);
    }
  }
}

// In agent mode the printer is asked once, on the blocking pool, beside the frames: the capture
// thread gives up when its queue stays full for seconds, and on a loaded machine the query alone
// took 2 to 13 s. Frames go on while it blocks; "bilgi" goes with the first frame after it.
TEST(ConnectedPhase, TheAgentAsksForThePrinterBesideTheFrames) {
  Rig rig;
  rig.agent = true;
  rig.release();
  auto answer = std::make_shared<std::atomic<bool>>(false);
  auto queries = std::make_shared<std::atomic<int>>(0);
  rig.printer_exists = [answer, queries] {
    ++*queries;
    return wait_until([&] { return answer->load(); }, 5000ms);
  };
  rig.start();
  rig.put_frame();
  ASSERT_TRUE(wait_until([&] { return queries->load() == 1; }));
  for (int i = 2; i <= 4; ++i) {
    rig.put_frame();
    ASSERT_TRUE(wait_until([&] { return rig.video->samples.load() == i; })) << "frame " << i;
  }
  EXPECT_TRUE(rig.channel->sent().empty()) << "no \"bilgi\" before its look is done";
  answer->store(true);
  for (int i = 5; i < 200 && rig.channel->sent().empty(); ++i) {
    rig.put_frame();
    ASSERT_TRUE(wait_until([&] { return rig.video->samples.load() == i; })) << "frame " << i;
  }
  ASSERT_FALSE(rig.channel->sent().empty());
  const Json bilgi = parse_json(rig.channel->sent()[0]).value();
  EXPECT_EQ(bilgi["vurire"], true);
  EXPECT_EQ(bilgi["yazici"], true);
  EXPECT_EQ(queries->load(), 1);
}

TEST(ConnectedPhase, BilgiIsSentAgainAfterAFailedSendAndIzinlerWaitsForIt) {
  Rig rig;
  auto refused = std::make_shared<std::atomic<int>>(0);
  rig.channel->set_accept([refused](const std::string& text) {
    return !(type_of(text) == "bilgi" && refused->fetch_add(1) == 0);
  });
  rig.start();
  rig.set_cursor({0.5f, 0.5f, true, "default"});
  rig.pass();
  EXPECT_EQ(types(rig.channel->attempts()), (std::vector<std::string>{"imlec", "bilgi"}));
  rig.pass();
  EXPECT_EQ(types(rig.channel->attempts()),
            (std::vector<std::string>{"imlec", "bilgi", "bilgi", "izinler"}));
  EXPECT_EQ(types(rig.channel->sent()), (std::vector<std::string>{"imlec", "bilgi", "izinler"}));
}

TEST(ConnectedPhase, WithoutAControlChannelVideoFlowsAndOnlyChatWaitsForOne) {
  Rig rig;
  *rig.link->control_channel.lock() = nullptr;
  rig.start();
  rig.set_cursor({0.5f, 0.5f, true, "default"});
  rig.set_screen_list(SCREENS);
  rig.session->chat_outbox.lock()->push_back("bekle");
  *rig.session->clipboard_outbox.lock() = Json{{"t", "pano_dosya"}};
  rig.set_clipboard_text("kayboldu");
  rig.pass();
  rig.pass();
  EXPECT_EQ(rig.video->samples.load(), 2);
  EXPECT_EQ(rig.chat_outbox(), std::vector<std::string>{"bekle"});
  EXPECT_FALSE(rig.session->clipboard_outbox.lock()->has_value());
  EXPECT_FALSE(rig.clipboard_text().has_value());
  EXPECT_EQ(rig.screen_list(), SCREENS);  // taken only when there is a channel
  EXPECT_EQ(rig.status().giden_imlec, 0u);

  *rig.link->control_channel.lock() = rig.channel;
  rig.pass();
  // The cursor counted as sent while there was no channel; the rest waited for one.
  EXPECT_EQ(
      rig.channel->sent(),
      (std::vector<std::string>{BILGI, SCREENS, R"({"m":"bekle","t":"sohbet"})", IZINLER_ALL}));
  EXPECT_TRUE(rig.chat_outbox().empty());
}

TEST(ConnectedPhase, PermissionsAreComparedOncePerFrameAndClipboardWaitsForSharing) {
  Rig rig;
  rig.start();
  rig.pass();
  EXPECT_EQ(types(rig.channel->sent()), (std::vector<std::string>{"bilgi", "izinler"}));

  // Off and on again between two frames: the pair is the same when the next pass looks.
  rig.session->clipboard_disabled = 1;
  rig.session->clipboard_disabled = 0;
  rig.pass();
  EXPECT_EQ(rig.channel->sent().size(), 2u);

  // Sharing off: clipboard items are taken and dropped.
  rig.session->clipboard_disabled = 1;
  rig.set_clipboard_text("gizli");
  *rig.session->clipboard_outbox.lock() = Json{{"t", "pano_dosya"}};
  rig.pass();
  EXPECT_EQ(rig.channel->sent().size(), 3u);
  EXPECT_EQ(rig.channel->sent().back(), R"({"giris":true,"pano":false,"t":"izinler"})");
  EXPECT_FALSE(rig.clipboard_text().has_value());
  EXPECT_FALSE(rig.session->clipboard_outbox.lock()->has_value());
  EXPECT_EQ(rig.status().giden_pano, 0u);
}

TEST(ConnectedPhase, AChatLineTheChannelDoesNotTakeStaysQueuedInOrder) {
  Rig rig;
  auto refused = std::make_shared<std::atomic<int>>(0);
  rig.channel->set_accept([refused](const std::string& text) {
    return !(text == R"({"m":"b","t":"sohbet"})" && refused->fetch_add(1) == 0);
  });
  rig.session->status.lock()->asama = Stage::connected;
  for (const char* line : {"a", "b", "c"}) ASSERT_TRUE(send_chat_message(*rig.session, line));
  rig.start();
  rig.pass();
  EXPECT_EQ(rig.chat_outbox(), (std::vector<std::string>{"b", "c"}));

  ASSERT_TRUE(send_chat_message(*rig.session, "d"));
  rig.pass();
  std::vector<std::string> chat;
  for (const auto& text : rig.channel->attempts()) {
    const Json m = parse_json(text).value();
    if (m["t"] == "sohbet") chat.push_back(m["m"]);
  }
  // "c" waited behind "b"; "d", typed meanwhile, came after both.
  EXPECT_EQ(chat, (std::vector<std::string>{"a", "b", "b", "c", "d"}));
  EXPECT_TRUE(rig.chat_outbox().empty());
  EXPECT_EQ(rig.status().sohbet.size(), 4u);  // each line once in the history
}

TEST(ConnectedPhase, AScreenListThatCouldNotBeSentIsTriedAgainUnlessANewerOneCame) {
  Rig rig;
  const std::string newer = R"({"liste":[],"secili":1,"t":"ekranlar","tumu":false})";
  auto tries = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<Started> started = rig.started;
  rig.channel->set_accept([tries, started, newer](const std::string& text) {
    if (type_of(text) != "ekranlar") return true;
    const int n = tries->fetch_add(1);
    if (n == 1) {
      // The capture thread sets up again while this send is under way.
      auto s = started.lock();
      std::lock_guard lock(s->mutex);
      *s->capture->screen_list->lock() = newer;
    }
    return n >= 2;
  });
  rig.start();
  rig.set_screen_list(SCREENS);
  rig.pass();
  EXPECT_EQ(rig.screen_list(), SCREENS);  // put back
  rig.pass();
  EXPECT_EQ(rig.screen_list(), newer);  // not replaced by the older one
  rig.pass();
  EXPECT_FALSE(rig.screen_list().has_value());
  std::vector<std::string> lists;
  for (const auto& text : rig.channel->attempts()) {
    if (type_of(text) == "ekranlar") lists.push_back(text);
  }
  EXPECT_EQ(lists, (std::vector<std::string>{SCREENS, SCREENS, newer}));
  EXPECT_EQ(rig.channel->sent().back(), newer);
}

TEST(ConnectedPhase, WhenTheCaptureEndsTheBufferedFramesGoOutFirst) {
  Rig rig;
  rig.release();
  rig.start();
  {
    std::lock_guard lock(rig.started->mutex);
    auto& h = *rig.started->capture;
    for (std::uint8_t tag = 1; tag <= 3; ++tag) {
      cekirdek::EncodedFrame f{0, 0, 0, 1, tag};
      ASSERT_EQ(h.frames.try_put(std::move(f)), PutResult::ACCEPTED);
    }
    *h.failure->lock() = "Ekran, görüntü kodlayıcının alabileceğinden büyük (7680×4320).";
    h.frames.reset();
  }
  const auto end = rig.end();
  ASSERT_TRUE(end);
  // The capture's reason ends the session, and the technician hears it before the close.
  const std::string why = "Ekran, görüntü kodlayıcının alabileceğinden büyük (7680×4320).";
  EXPECT_EQ(end->text, why);
  EXPECT_FALSE(end->resumable);
  const auto written = rig.video->written();
  ASSERT_EQ(written.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(written[i].back(), i + 1);
  EXPECT_EQ(*rig.log_lines->lock(), std::vector<std::string>{why});
  ASSERT_FALSE(rig.channel->sent().empty());
  EXPECT_EQ(rig.channel->sent().back(),
            R"({"ileti":"Ekran, görüntü kodlayıcının alabileceğinden büyük (7680×4320).",)"
            R"("t":"bitti"})");
  EXPECT_EQ(rig.status().ileti, "");
}

// A capture that fails before the technician's control channel has opened: the reason waits for
// the channel; a capture that ends without a reason ends as before, with nothing sent.
TEST(ConnectedPhase, ACaptureFailuresReasonWaitsForTheControlChannel) {
  for (const bool with_reason : {true, false}) {
    Rig rig;
    rig.release();
    *rig.link->control_channel.lock() = nullptr;
    rig.start();
    {
      std::lock_guard lock(rig.started->mutex);
      auto& h = *rig.started->capture;
      if (with_reason) *h.failure->lock() = "Ekran paylaşılamadı: PipeWire yok.";
      h.frames.reset();
    }
    if (with_reason) {
      // Still waiting for the channel.
      EXPECT_NE(rig.done.wait_for(300ms), std::future_status::ready);
      *rig.link->control_channel.lock() = rig.channel;
    }
    const auto end = rig.end();
    ASSERT_TRUE(end) << with_reason;
    EXPECT_EQ(end->text,
              with_reason ? "Ekran paylaşılamadı: PipeWire yok." : "Ekran yakalanamadı.");
    const auto sent = rig.channel->sent();
    if (with_reason) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], R"({"ileti":"Ekran paylaşılamadı: PipeWire yok.","t":"bitti"})");
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST(ConnectedPhase, StopComesBeforeTheServersReasonWhichComesBeforeALostConnection) {
  const struct {
    bool stop, unknown;
    std::optional<std::string> reason;
    bool closed, fail_write;
    std::string text;
    bool resumable;
  } cases[] = {
      {true, false, std::nullopt, false, false, "Bağlantı kesildi.", false},
      {true, true, std::nullopt, false, false, "Bağlantı kesildi ve bildirildi.", false},
      {true, false, "Oturum kapandı.", true, false, "Bağlantı kesildi.", false},
      {false, false, "Bağlantı süresi doldu.", true, false, "Bağlantı süresi doldu.", false},
      {false, false, std::nullopt, true, false, "Bağlantı koptu.", true},
      {false, false, std::nullopt, false, true, "Bağlantı koptu.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig;
    rig.start();
    rig.pass();  // the second frame waits at the track
    rig.session->unknown_person = c.unknown ? 1 : 0;
    rig.session->stop_requested = c.stop ? 1 : 0;
    *rig.end_reason->lock() = c.reason;
    rig.link->closed = c.closed ? 1 : 0;
    rig.video->fail_writes = c.fail_write;
    EXPECT_FALSE(rig.stop_flag()->load());
    rig.release();
    const auto end = rig.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->text, c.text);
    EXPECT_EQ(end->resumable, c.resumable);
    EXPECT_FALSE(end->start_failed);
    EXPECT_TRUE(rig.stop_flag()->load());
  }
}

TEST(ConnectedPhase, AVideoSenderWithoutCodecOrSsrcEndsBeforeAnyWorkerStarts) {
  const struct {
    Result<SenderParameters> parameters;
    std::string text;
  } cases[] = {
      {fail("parametreler okunamadı"), "parametreler okunamadı"},
      {SenderParameters{std::nullopt, 5u}, "kodek yok"},
      {SenderParameters{102, std::nullopt}, "ssrc yok"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.video->parameters = c.parameters;
    rig.start(false);
    const auto end = rig.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->text, c.text);
    EXPECT_TRUE(end->start_failed);
    std::lock_guard lock(rig.started->mutex);
    EXPECT_FALSE(rig.started->capture || rig.started->clipboard || rig.started->audio);
  }
}

TEST(ConnectedPhase, TheWorkersShareTheStopFlagAndTheConnectionsValues) {
  Rig rig;
  rig.release();
  rig.session->status.lock()->ses = "önceki ses hatası";
  rig.start();
  // The sound workers start after the capture, on the phase's own strand.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(rig.started->mutex);
    return rig.started->clipboard && rig.started->audio;
  }));
  {
    std::lock_guard lock(rig.started->mutex);
    const auto& capture = *rig.started->capture;
    EXPECT_EQ(rig.started->clipboard->stop, capture.stop);
    EXPECT_EQ(rig.started->audio->stop, capture.stop);
    EXPECT_EQ(rig.started->clipboard->received_text, rig.link->received_clipboard_text);
    EXPECT_EQ(rig.started->clipboard->session, rig.session);
    EXPECT_EQ(rig.started->audio->audio_enabled, rig.link->audio_enabled);
    EXPECT_EQ(capture.settings, rig.link->settings);
    EXPECT_EQ(rig.video->key_frame_flag, capture.key_frame_request);
  }
  EXPECT_EQ(rig.status().ses, "");

  // The sound thread's packets reach the audio track as 20 ms samples.
  {
    std::lock_guard lock(rig.started->mutex);
    for (std::uint8_t i = 0; i < 3; ++i) {
      std::vector<std::uint8_t> packet{0xfc, i};
      ASSERT_EQ(rig.started->audio->packets.try_put(std::move(packet)), PutResult::ACCEPTED);
    }
  }
  ASSERT_TRUE(wait_until([&] { return rig.audio->samples.load() == 3; }));
  EXPECT_EQ(rig.audio->last_duration.load(), 20ms);

  EXPECT_FALSE(rig.stop_flag()->load());
  rig.link->closed = 1;
  rig.put_frame();
  ASSERT_TRUE(rig.end());
  EXPECT_TRUE(rig.stop_flag()->load());
}

TEST(ConnectedPhase, AnAudioSenderThatCannotSendStartsNoSoundWorker) {
  const Result<SenderParameters> cases[] = {
      SenderParameters{111, std::nullopt},
      SenderParameters{std::nullopt, 7u},
      fail("okunamadı"),
  };
  for (const auto& parameters : cases) {
    Rig rig;
    rig.audio->parameters = parameters;
    rig.session->status.lock()->ses = "önceki ses hatası";
    rig.start();
    rig.pass();  // video goes on without sound
    EXPECT_EQ(rig.video->samples.load(), 1);
    {
      std::lock_guard lock(rig.started->mutex);
      EXPECT_FALSE(rig.started->audio.has_value());
      EXPECT_TRUE(rig.started->clipboard.has_value());
    }
    EXPECT_EQ(rig.status().ses, "önceki ses hatası");
  }
}

}  // namespace
}  // namespace bz::mod
