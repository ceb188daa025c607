// The control channel dispatcher over an in-memory "giris" channel: what reaches the input
// thread, the replies, the effects on the connection's shared values and the session, the user's
// switches, the drawing overlay and the restart.

#include "ev/denetim/control_channel.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "control_fakes.h"
#include "fake_data_channel.h"
#include "ev/baglanti/capture_area.h"
#include "ev/cekirdek/bitrate_band.h"
#include "ev/host/host_wiring.h"
#include "ev/mod/peer_events.h"
#include "ortak/process_mode.h"
#include "ortak/runtime.h"
#include "ev/mod/peer_fakes.h"
#include "ev/mod/session_fakes.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using bz::testing::binary_message;
using bz::testing::FakeDataChannel;
using testing::FakeHostServices;
using bz::testing::text_message;
using testing::ToolRecord;
using denetim::restart_command;
using denetim::TEXT_INPUT_SWITCHED_OFF;

// One connection with its session, the tools' records and a "giris" channel played to its end.
struct Connection {
  std::shared_ptr<SupportSession> session = std::make_shared<SupportSession>(SessionOptions{});
  std::shared_ptr<PeerLinkState> link = std::make_shared<PeerLinkState>(session);
  std::shared_ptr<ToolRecord> record = std::make_shared<ToolRecord>();
  std::shared_ptr<FakeHostServices> host = std::make_shared<FakeHostServices>();
  bool sends_fail = false;  // every reply the host sends fails

  void set_area(std::uint32_t width, std::uint32_t height) {
    *link->settings->area.lock() =
        baglanti::CaptureArea{.left = 0, .top = 0, .width = width, .height = height};
  }

  // Serves the messages until the channel closes (at most 10 s); the texts the host sent.
  std::vector<std::string> serve(std::vector<ChannelEvent> script) {
    auto channel = FakeDataChannel::scripted(std::move(script));
    if (sends_fail) channel->refuse_sends();
    auto done = asio::co_spawn(
        runtime().executor(),
        host::control_channel_route(testing::recording_tools(record, host), host)(channel, link),
        asio::use_future);
    if (done.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the dispatcher did not end";
      return {};
    }
    done.get();
    return channel->attempts();
  }

  // Everything that reached the input thread (its channel is disconnected once the dispatcher
  // has ended).
  std::vector<std::string> input_payloads() {
    std::lock_guard lock(record->mutex);
    if (record->inputs.size() != 1) {
      ADD_FAILURE() << record->inputs.size() << " input threads started";
      return {};
    }
    std::vector<std::string> payloads;
    while (auto payload = record->inputs.front().receive()) payloads.push_back(*payload);
    return payloads;
  }
};

struct Scenario {
  const char* name;
  std::vector<ChannelEvent> script;
  std::function<void(Connection&)> setup;  // may be empty
  std::vector<std::string> replies;
  std::vector<std::string> inputs;
  std::function<void(Connection&)> check;  // may be empty
};

TEST(ControlChannel, Scenarios) {
  const std::string fare = R"({"t":"fare","x":0.25,"y":0.75})";
  const std::string spaced_kalite = R"({"t": "kalite","kayip":0.5})";
  const std::string binary_input = "\xff\x00{\"t\":\"tus\",\"k\":30,\"d\":true}"s;
  const std::string lock_refused =
      R"({"hata":"Karşı taraf fare ve klavyeyi kapattı.","t":"kilitle","tamam":false})";

  const std::vector<Scenario> scenarios = {
      {"input events and lookalikes reach the input thread unchanged",
       {text_message(fare), text_message("ping"), binary_message(binary_input),
        text_message(spaced_kalite), text_message(R"({"t":"pano_dosya"})")},
       nullptr,
       {},
       {fare, "ping", binary_input, spaced_kalite, R"({"t":"pano_dosya"})"},
       [](Connection& c) { EXPECT_EQ(c.link->settings->target_bitrate.load(), 4'000'000u); }},
      {"ping is answered with the same bytes, invalid UTF-8 with an empty text",
       {text_message("ping:1700000000 çğ"), binary_message("ping:\xff\xfe"s)},
       nullptr,
       {"ping:1700000000 çğ", ""},
       {},
       nullptr},
      {"a binary kip is a kip",
       {binary_message(R"({"t":"kip","k":"kalite"})")},
       [](Connection& c) { c.set_area(1920, 1080); },
       {},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.link->settings->picture_mode.load(), cekirdek::PICTURE_QUALITY);
         EXPECT_EQ(c.link->settings->target_bitrate.load(),
                   4'665'600u);  // raised to the band's bottom
       }},
      {"kip hiz clamps the target into its band",
       {text_message(R"({"t":"kip","k":"hiz"})")},
       [](Connection& c) {
         c.set_area(1920, 1080);
         c.link->settings->target_bitrate.store(8'000'000);
       },
       {},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.link->settings->picture_mode.load(), cekirdek::PICTURE_SPEED);
         EXPECT_EQ(c.link->settings->target_bitrate.load(), 4'665'600u);
       }},
      {"kalite adapts the target; an unparseable kalite changes nothing",
       {text_message(R"({"t":"kalite"x)"), text_message(R"({"t":"kalite","kayip":0.03})")},
       [](Connection& c) {
         c.set_area(1280, 720);
         c.link->settings->target_bitrate.store(3'000'000);
       },
       {},
       {},
       [](Connection& c) { EXPECT_EQ(c.link->settings->target_bitrate.load(), 2'100'000u); }},
      {"ekran takes 15 and ignores 16",
       {text_message(R"({"t":"ekran","i":15})"), text_message(R"({"t":"ekran","i":16})")},
       nullptr,
       {},
       {},
       [](Connection& c) { EXPECT_EQ(c.link->settings->selected_screen.load(), 15u); }},
      {"ekran takes 1000 and ignores 2.0",
       {text_message(R"({"t":"ekran","i":1000})"), text_message(R"({"t":"ekran","i":2.0})")},
       nullptr,
       {},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.link->settings->selected_screen.load(), baglanti::ALL_SCREENS);
       }},
      {"sohbet adds the trimmed line; blanks and non-texts add nothing",
       {text_message(R"({"t":"sohbet","m":"   "})"),
        text_message("{\"t\":\"sohbet\",\"m\":\"\u3000 selam \\n\"}"),
        text_message(R"({"t":"sohbet","m":5})")},
       nullptr,
       {},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.session->status.lock()->sohbet,
                   (std::vector<ChatMessage>{{.ben = false, .m = "selam"}}));
       }},
      {"ses: a number is no boolean, so sound is on again",
       {text_message(R"({"t":"ses","acik":false})"), text_message(R"({"t":"ses","acik":0})")},
       nullptr,
       {},
       {},
       [](Connection& c) { EXPECT_TRUE(c.link->audio_enabled->load()); }},
      {"ses off",
       {text_message(R"({"t":"ses"})"), text_message(R"({"t":"ses","acik":false})")},
       nullptr,
       {},
       {},
       [](Connection& c) { EXPECT_FALSE(c.link->audio_enabled->load()); }},
      {"mikrofon and kayit: only true switches on; kayit always answers",
       {text_message(R"({"t":"mikrofon","acik":true})"), text_message(R"({"t":"kayit"})"),
        text_message(R"({"t":"kayit","acik":true})"), text_message(R"({"t":"kayit"x)")},
       nullptr,
       {R"({"acik":false,"t":"kayit"})", R"({"acik":true,"t":"kayit"})",
        R"({"acik":false,"t":"kayit"})"},
       {},
       [](Connection& c) {
         EXPECT_TRUE(c.session->status.lock()->mikrofon);
         EXPECT_FALSE(c.session->status.lock()->kayit);
       }},
      {"pano writes the text; a non-text is ignored",
       {text_message(R"({"t":"pano","m":"metin"})"), text_message(R"({"t":"pano","m":1})")},
       nullptr,
       {},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.record->clipboard_texts, std::vector<std::string>{"metin"});
         EXPECT_EQ(*c.link->received_clipboard_text->lock(), "metin");
       }},
      {"pano_dosya_koy answers with the result; unparseable is an empty list",
       {text_message(R"({"t":"pano_dosya_koy","adlar":["a.txt",3]})"),
        text_message(R"({"t":"pano_dosya_koy"x)")},
       nullptr,
       {R"({"t":"pano_dosya_koy","tamam":true})", R"({"t":"pano_dosya_koy","tamam":false})"},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.record->file_lists, (std::vector<std::vector<std::string>>{{"a.txt"}, {}}));
       }},
      {"failed clipboard work: pano is silent, pano_dosya_koy answers false, the channel goes on",
       {text_message(R"({"t":"pano","m":"metin"})"),
        text_message(R"({"t":"pano_dosya_koy","adlar":["a.txt"]})"),
        text_message(R"({"t":"ekran","i":3})")},
       [](Connection& c) { c.record->clipboard_work_throws = true; },
       {R"({"t":"pano_dosya_koy","tamam":false})"},
       {},
       [](Connection& c) { EXPECT_EQ(c.link->settings->selected_screen.load(), 3u); }},
      {"replies that cannot be sent are dropped and the next message is served",
       {text_message("ping:1"), text_message(R"({"t":"kayit","acik":true})"),
        text_message(R"({"t":"ekran","i":3})")},
       [](Connection& c) { c.sends_fail = true; },
       {"ping:1", R"({"acik":true,"t":"kayit"})"},
       {},
       [](Connection& c) { EXPECT_EQ(c.link->settings->selected_screen.load(), 3u); }},
      {"clipboard switched off: clipboard messages get no effect and no answer",
       {text_message(R"({"t":"pano_dosya_koy","adlar":[]})"),
        text_message(R"({"t":"pano","m":"x"})")},
       [](Connection& c) { c.session->clipboard_disabled = 1; },
       {},
       {},
       [](Connection& c) {
         EXPECT_TRUE(c.record->clipboard_texts.empty());
         EXPECT_TRUE(c.record->file_lists.empty());
       }},
      {"input switched off: kilitle is refused, sas and input are dropped",
       {text_message(R"({"t":"kilitle"})"), text_message(R"({"t":"sas"})"), text_message(fare)},
       [](Connection& c) { c.session->input_disabled = 1; },
       {lock_refused},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.host->lock_calls.load(), 0);
         EXPECT_EQ(c.host->secure_attention_calls.load(), 0);
       }},
      {"kilitle answers the lock's success",
       {text_message(R"({"t":"kilitle"})")},
       nullptr,
       {R"({"t":"kilitle","tamam":true})"},
       {},
       [](Connection& c) { EXPECT_EQ(c.host->lock_calls.load(), 1); }},
      {"kilitle answers the lock's own failure text",
       {text_message(R"({"t":"kilitle"})")},
       [](Connection& c) {
         c.host->lock_failure = "Oturum kilit ekranı yok.";
         c.host->lock_fails = true;
       },
       {R"({"hata":"Oturum kilit ekranı yok.","t":"kilitle","tamam":false})"},
       {},
       nullptr},
      {"kilitle whose work failed answers Bilgisayar kilitlenemedi.",
       {text_message(R"({"t":"kilitle"})")},
       [](Connection& c) { c.host->lock_throws = true; },
       {R"({"hata":"Bilgisayar kilitlenemedi.","t":"kilitle","tamam":false})"},
       {},
       nullptr},
      {"sas asks for Ctrl+Alt+Del and answers nothing",
       {text_message(R"({"t":"sas"})")},
       nullptr,
       {},
       {},
       [](Connection& c) { EXPECT_EQ(c.host->secure_attention_calls.load(), 1); }},
      {"karart outside an unattended session is refused by the blanking",
       {text_message(R"({"t":"karart","acik":true})")},
       nullptr,
       {R"({"acik":false,"hata":"Ekran karartma yalnız Bilgisayarlarım bağlantısında )"
        R"(kullanılabilir.","t":"karart"})"},
       {},
       [](Connection& c) { EXPECT_EQ(c.host->blanking_starts.load(), 0); }},
      {"karart in an unattended session; unparseable switches off",
       {text_message(R"({"t":"karart","acik":true})"), text_message(R"({"t":"karart"x)")},
       [](Connection& c) { c.session->status.lock()->katilimsiz = true; },
       {R"({"acik":true,"t":"karart"})", R"({"acik":false,"t":"karart"})"},
       {},
       [](Connection& c) {
         EXPECT_EQ(c.host->blanking_starts.load(), 1);
         EXPECT_FALSE(c.session->status.lock()->karartma);
       }},
      {"bitince_kilit takes exact modes only",
       {text_message(R"({"t":"bitince_kilit","mod":"her"})"),
        text_message(R"({"t":"bitince_kilit","mod":"Yok"})"),
        text_message(R"({"t":"bitince_kilit"})")},
       nullptr,
       {},
       {},
       [](Connection& c) { EXPECT_EQ(c.session->lock_after_session.load(), LOCK_ALWAYS); }},
  };

  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Connection c;
    if (s.setup) s.setup(c);
    EXPECT_EQ(c.serve(s.script), s.replies);
    EXPECT_EQ(c.input_payloads(), s.inputs);
    if (s.check) s.check(c);
  }
}

TEST(ControlChannel, InputThreadStartsBeforeTheFirstMessageEvenOnAChannelThatOnlyCloses) {
  Connection c;
  EXPECT_TRUE(c.serve({}).empty());
  EXPECT_TRUE(c.input_payloads().empty());  // started once, and disconnected at the end
}

TEST(ControlChannel, ALockThatTakesItsTimeHoldsNoLaterMessageBehindIt) {
  Connection c;
  c.host->hold_locks();
  const std::string fare = R"({"t":"fare","x":0.5,"y":0.5})";
  auto channel = FakeDataChannel::scripted(std::vector<ChannelEvent>{
      text_message(R"({"t":"kilitle"})"), text_message(fare), text_message("ping:sonra"),
      text_message(R"({"t":"kilitle"})")});
  auto done = asio::co_spawn(
      runtime().executor(),
      host::control_channel_route(testing::recording_tools(c.record, c.host), c.host)(channel, c.link),
      asio::use_future);
  // While the first lock has not returned, the input event reaches the input thread and the
  // ping is answered; the channel's end waits for the lock requests.
  EXPECT_TRUE(testing::wait_until(
      [&] { return channel->sent() == std::vector<std::string>{"ping:sonra"}; }, 10000ms));
  std::string input;
  {
    std::lock_guard lock(c.record->mutex);
    ASSERT_EQ(c.record->inputs.size(), 1u);
    EXPECT_EQ(c.record->inputs.front().try_receive(input), giris::InputReceiver::Status::ITEM);
  }
  EXPECT_EQ(input, fare);
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  // Once the locks are done, each request is answered in turn and the dispatcher ends.
  c.host->release_locks();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  done.get();
  const std::string locked = R"({"t":"kilitle","tamam":true})";
  EXPECT_EQ(channel->sent(), (std::vector<std::string>{"ping:sonra", locked, locked}));
  EXPECT_EQ(c.host->lock_calls.load(), 2);
}

TEST(ControlChannel, AFullInputChannelDropsWhatDoesNotFit) {
  Connection c;
  std::vector<ChannelEvent> script;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < giris::INPUT_CHANNEL_CAPACITY + 10; ++i) {
    std::string payload = R"({"t":"fare","x":0,"y":0,"n":)" + std::to_string(i) + "}";
    if (i < giris::INPUT_CHANNEL_CAPACITY) expected.push_back(payload);
    script.push_back(text_message(std::move(payload)));
  }
  // The input thread takes nothing meanwhile (a stalled injector).
  c.serve(std::move(script));
  EXPECT_EQ(c.input_payloads(), expected);
}

cizim::Stroke stroke(std::uint32_t id, std::uint8_t colour, std::vector<cizim::StrokePoint> p) {
  return cizim::Stroke{.id = id, .colour = colour, .points = std::move(p)};
}

TEST(ControlChannel, DrawingOpensTheOverlayOnTheFirstValidStrokeOnly) {
  Connection c;
  c.serve({
      text_message(R"({"t":"ciz_sil"})"),  // no overlay: none is started
      text_message(R"({"t":"ciz_kapat"})"),
      text_message(R"({"t":"ciz","id":1,"p":[0.5]})"),  // rejected: odd count
      text_message(R"({"t":"ciz","id":1,"r":1,"p":[0,0,1,1]})"),
      text_message(R"({"t":"ciz","id":2,"p":[0.5,0.5]})"), text_message(R"({"t":"ciz_sil"})"),
      text_message(R"({"t":"ciz_kapat"})"),
      text_message(R"({"t":"ciz","id":3,"r":9,"p":[0.25,0.75]})"),  // a new overlay
  });
  std::lock_guard lock(c.record->mutex);
  ASSERT_EQ(c.record->overlay_starts, 2u);
  ASSERT_EQ(c.record->overlays.size(), 2u);

  auto& first = c.record->overlays[0];
  EXPECT_EQ(first.receive(), cizim::DrawingCommand(stroke(1, 1, {{0, 0}, {1, 1}})));
  EXPECT_EQ(first.receive(), cizim::DrawingCommand(stroke(2, 0, {{0.5f, 0.5f}})));
  EXPECT_EQ(first.receive(), cizim::DrawingCommand(cizim::ClearDrawing{}));
  EXPECT_EQ(first.receive(), std::nullopt);  // closed by ciz_kapat

  EXPECT_EQ(c.record->overlays[1].receive(),
            cizim::DrawingCommand(stroke(3, cizim::COLOUR_BLUE, {{0.25f, 0.75f}})));
  EXPECT_TRUE(c.session->status.lock()->cizim);  // the second overlay is still open
  EXPECT_TRUE(c.link->drawing_slot->lock()->has_value());
}

TEST(ControlChannel, AnOverlayThatEndedIsForgottenAndTheNextStrokeStartsAnother) {
  Connection c;
  c.record->overlays_end_at_once = true;
  c.serve({
      text_message(R"({"t":"ciz","id":1,"p":[0,0]})"),
      text_message(R"({"t":"ciz","id":2,"p":[1,1]})"),
  });
  EXPECT_EQ(c.record->overlay_starts, 2u);
  EXPECT_FALSE(c.session->status.lock()->cizim);
  EXPECT_FALSE(c.link->drawing_slot->lock()->has_value());
}

TEST(ControlChannel, TheGirisRouteServesTheChannelTheTechnicianOpens) {
  Connection c;
  ChannelRoutes routes{.control = host::control_channel_route(testing::recording_tools(c.record, c.host), c.host),
                       .file = nullptr,
                       .explorer = nullptr,
                       .microphone = nullptr};
  auto handler = std::make_shared<PeerEventHandler>(c.link, routes, runtime().executor());
  auto channel = FakeDataChannel::scripted(
      std::vector<ChannelEvent>{text_message("ping:1"), text_message(R"({"t":"fare"})")});
  handler->on_data_channel(channel);
  ASSERT_TRUE(testing::wait_until([&] { return channel->sent().size() == 1; }));
  EXPECT_EQ(channel->sent(), std::vector<std::string>{"ping:1"});
  ASSERT_TRUE(
      testing::wait_until([&] { return handler->open_channels(PeerEventHandler::CONTROL) == 0; }));
  EXPECT_EQ(c.input_payloads(), std::vector<std::string>{R"({"t":"fare"})"});
}

// Last in this file: the agent mode flag cannot be cleared once set.
TEST(ControlChannel, RestartOnlyInTheAgentAndOnlyWhileInputIsOn) {
  const std::vector<ChannelEvent> restart = {text_message(R"({"t":"yeniden"})")};
  {
    Connection windowed;
    windowed.serve(restart);
    EXPECT_TRUE(windowed.record->processes.empty());
  }
  set_agent_mode();
  {
    Connection input_off;
    input_off.session->input_disabled = 1;
    input_off.serve(restart);
    EXPECT_TRUE(input_off.record->processes.empty());
  }
  Connection agent;
  EXPECT_TRUE(agent.serve(restart).empty());  // no answer
  ASSERT_EQ(agent.record->processes, std::vector<std::vector<std::string>>{restart_command()});
  const auto& argv = agent.record->processes.front();
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--on-active=5"), argv.end());
  EXPECT_EQ(argv.back(), "--message=Brisundal Duzu: bağlı kişi bilgisayarı yeniden başlatıyor.");
}

}  // namespace
}  // namespace bz::mod
