// The device long-poll's passes against a scripted server on a manual clock: pauses and back-off,
// the removal from the account, the reply's help key, name and wake order, the request body, and
// the two variants' rules for connection requests.

#include "ajan/device_poll_pass.h"
#include "bz_build_config.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ev/cihaz/device_state.h"
#include "ev/mod/support_session.h"
#include "ortak/utf8.h"
#include "support/manual_clock.h"

namespace bz::ajan {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

const cihaz::DeviceRecord RECORD{"123456789", "Ofis", "cihaz-anahtari-0123456789"};

cihaz::ApiReply answer(Json body = Json::object()) { return {200, std::move(body)}; }
cihaz::ApiReply status_only(std::uint16_t status) { return {status, Json()}; }

Json request_from(std::string ad, std::string eposta) {
  return Json{{"baglanan", {{"ad", std::move(ad)}, {"eposta", std::move(eposta)}}},
              {"ev_anahtari", "ev-anahtari"},
              {"ice", Json::array()},
              {"kimlik", "987654321"},
              {"parola", "abc123"}};
}

// A scripted server and a recording of everything the loop did.
struct Harness {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::optional<cihaz::DeviceRecord> record = RECORD;
  bool access = true;
  std::deque<cihaz::ApiReply> replies;
  Duration hold = Duration::zero();  // how long the server holds each request
  std::vector<Json> bodies;
  std::vector<cihaz::DeviceRecord> saved;
  std::vector<Json> wakes;
  std::vector<Json> spawned;
  std::vector<std::string> started;
  std::vector<std::string> refused_busy;  // session keys told to the server as busy
  int forgotten = 0;
  int surveys = 0;
  mod::SessionSlot slot;

  Harness() {
    cihaz::reset_device_state();
    cihaz::set_help_key(std::nullopt);
  }
  ~Harness() {
    cihaz::reset_device_state();
    cihaz::set_help_key(std::nullopt);
  }

  DevicePollDeps deps() {
    DevicePollDeps d;
    d.load_record = [this] { return record; };
    d.access_open = [this] { return access; };
    d.post = [this](const Json& body) {
      bodies.push_back(body);
      clock->advance(hold);
      if (replies.empty()) return status_only(0);
      auto reply = std::move(replies.front());
      replies.pop_front();
      return reply;
    };
    d.save_record = [this](const cihaz::DeviceRecord& k) { saved.push_back(k); };
    d.forget_device = [this] {
      ++forgotten;
      record.reset();
      cihaz::set_help_key(std::nullopt);
    };
    d.os_name = [] { return std::string("Debian GNU/Linux 12"); };
    d.hardware_summary = [] { return Json{{"bellek_mb", 2048}}; };
    d.lan_survey = [this] {
      ++surveys;
      return Json::array({Json{
          {"ag", "192.168.1.0/24"}, {"mac", "02:00:00:00:00:01"}, {"yayin", "192.168.1.255"}}});
    };
    d.start_wake = [this](Json order) { wakes.push_back(std::move(order)); };
    d.spawn_session = [this](Json request, std::shared_ptr<mod::SupportSession>) {
      spawned.push_back(std::move(request));
    };
    d.refuse_busy = [this](std::string key) { refused_busy.push_back(std::move(key)); };
    d.clock = clock;
    return d;
  }

  PollVariant variant(bool vurire) {
    return PollVariant{
        .vurire = vurire,
        .slot = &slot,
        .started = [this](const std::string& person, const std::shared_ptr<mod::SupportSession>&) {
          started.push_back(person);
        }};
  }

  // The clock's time that one pass took.
  Duration timed_pass(DevicePoll& poll, PassEnd expected) {
    const Duration before = clock->elapsed();
    EXPECT_EQ(poll.pass(), expected);
    return clock->elapsed() - before;
  }
};

TEST(DevicePollBackoff, FailuresDoubleToTheCapAndOnlyAnAnswerResetsThem) {
  Harness h;
  DevicePoll poll(h.variant(false), h.deps());
  const std::vector<Duration> first = {2s, 4s, 8s, 16s};
  for (Duration pause : first) {
    h.replies.push_back(status_only(503));
    EXPECT_EQ(h.timed_pass(poll, PassEnd::failed), pause);
    EXPECT_FALSE(cihaz::device_state().cevrimici);
    EXPECT_EQ(cihaz::device_state().hata, TEXT_POLL_UNREACHABLE);
  }
  // Idle passes in between keep the back-off where it is.
  h.access = false;
  EXPECT_EQ(h.timed_pass(poll, PassEnd::idle), IDLE_PAUSE);
  EXPECT_EQ(cihaz::device_state().hata, TEXT_POLL_UNREACHABLE);
  h.access = true;
  for (Duration pause : {32s, 60s, 60s}) {
    h.replies.push_back(status_only(0));  // no reply at all (transport failure, time-out)
    EXPECT_EQ(h.timed_pass(poll, PassEnd::failed), pause);
  }
  h.replies.push_back(answer());
  h.timed_pass(poll, PassEnd::answered);
  EXPECT_TRUE(cihaz::device_state().cevrimici);
  EXPECT_EQ(cihaz::device_state().hata, "");
  h.replies.push_back(status_only(500));
  EXPECT_EQ(h.timed_pass(poll, PassEnd::failed), 2s);
  EXPECT_EQ(h.bodies.size(), 9u);  // the idle pass sent nothing
}

TEST(DevicePollBackoff, AnAnswerWithoutNewsNeverMakesTheLoopSpin) {
  Harness h;
  DevicePoll poll(h.variant(false), h.deps());
  // An empty object, a body that was not JSON (null), an array, a string: each pass still keeps
  // the floor between two requests.
  for (Json body : {Json::object(), Json(), Json::array(), Json("x")}) {
    h.replies.push_back(answer(body));
    EXPECT_EQ(h.timed_pass(poll, PassEnd::answered), MIN_PASS_INTERVAL);
    EXPECT_EQ(poll.backoff(), FIRST_BACKOFF);
  }
  // A server that holds the request paces the loop by itself: no pause on top.
  h.hold = 20s;
  h.replies.push_back(answer());
  EXPECT_EQ(h.timed_pass(poll, PassEnd::answered), 20s);
  EXPECT_TRUE(h.spawned.empty());
}

TEST(DevicePollRemoval, A401ForgetsTheDeviceAndTheNextPassIdles) {
  Harness h;
  cihaz::set_help_key("yardim-anahtari-01234567");
  DevicePoll poll(h.variant(true), h.deps());
  h.replies.push_back(status_only(503));
  h.timed_pass(poll, PassEnd::failed);
  h.replies.push_back(status_only(401));
  EXPECT_EQ(h.timed_pass(poll, PassEnd::removed), MIN_PASS_INTERVAL);
  EXPECT_EQ(h.forgotten, 1);
  EXPECT_FALSE(cihaz::help_key());
  EXPECT_EQ(cihaz::device_state().hata, TEXT_REMOVED_FROM_ACCOUNT);
  EXPECT_FALSE(cihaz::device_state().cevrimici);
  EXPECT_EQ(poll.backoff(), 4s);  // a 401 is no answer and no failure
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.timed_pass(poll, PassEnd::idle), IDLE_PAUSE);
  EXPECT_EQ(cihaz::device_state().hata, TEXT_REMOVED_FROM_ACCOUNT);
  EXPECT_EQ(h.bodies.size(), 2u);

  // Enrolled again: it polls again, and the next answer clears the removal text.
  h.record = RECORD;
  h.replies.push_back(answer());
  h.timed_pass(poll, PassEnd::answered);
  EXPECT_EQ(cihaz::device_state().hata, "");
  EXPECT_EQ(h.forgotten, 1);
}

TEST(DevicePollBody, CarriesTheRecordInventoryAndVariant) {
  Harness h;
  DevicePoll poll(h.variant(true), h.deps());
  h.replies.push_back(answer({{"yardim_anahtari", "yardim-anahtari-01234567"}}));
  poll.pass();
  h.replies.push_back(answer());
  poll.pass();
  ASSERT_EQ(h.bodies.size(), 2u);
  EXPECT_EQ(dump_json(h.bodies[0]),
            R"({"ag":[{"ag":"192.168.1.0/24","mac":"02:00:00:00:00:01","yayin":"192.168.1.255"}],)"
            R"("anahtar":"cihaz-anahtari-0123456789","donanim":{"bellek_mb":2048},)"
            R"("sistem":"Debian GNU/Linux 12","surum":")" +
                std::string(build::VERSION) + R"(","vurire":true,"yardim_yeni":true})");
  EXPECT_FALSE(h.bodies[1]["yardim_yeni"].get<bool>());

  // The LAN survey is taken afresh only once it is 300 s old.
  EXPECT_EQ(h.surveys, 1);
  h.clock->advance(LAN_SURVEY_MAX_AGE);
  h.replies.push_back(answer());
  poll.pass();
  EXPECT_EQ(h.surveys, 2);

  DevicePoll application(h.variant(false), h.deps());
  h.replies.push_back(answer());
  application.pass();
  EXPECT_FALSE(h.bodies.back()["vurire"].get<bool>());
}

TEST(DevicePollReply, HelpKeyNameAndWakeOrder) {
  struct Case {
    const char* what;
    Json reply;
    std::optional<std::string> help_key;
    std::optional<std::string> saved_name;
    bool wake;
  };
  const std::string key20(20, 'k'), key100(100, 'k');
  const std::string name70 =
      "\u00c7al\u0131\u015fma odas\u0131 " + std::string(70 - 14, 'x');  // 70 characters
  const std::vector<Case> cases = {
      {"19-byte key", {{"yardim_anahtari", std::string(19, 'k')}}, std::nullopt, {}, false},
      {"20-byte key", {{"yardim_anahtari", key20}}, key20, {}, false},
      {"100-byte key", {{"yardim_anahtari", key100}}, key100, {}, false},
      {"101-byte key", {{"yardim_anahtari", std::string(101, 'k')}}, std::nullopt, {}, false},
      {"numeric key", {{"yardim_anahtari", 12345678901234567890u}}, std::nullopt, {}, false},
      {"same name", {{"ad", "Ofis"}}, std::nullopt, {}, false},
      {"new name", {{"ad", "Muhasebe"}}, std::nullopt, "Muhasebe", false},
      {"empty name", {{"ad", ""}}, std::nullopt, "", false},
      {"70-char name",
       {{"ad", name70}},
       std::nullopt,
       std::string(utf8::cut_chars(name70, 60)),
       false},
      {"name that is no text", {{"ad", 5}}, std::nullopt, {}, false},
      {"wake order", {{"uyandir", {{"macler", {"02:00:00:00:00:02"}}}}}, std::nullopt, {}, true},
      {"wake array", {{"uyandir", Json::array()}}, std::nullopt, {}, false},
      {"wake string", {{"uyandir", "x"}}, std::nullopt, {}, false},
      {"wake null", {{"uyandir", nullptr}}, std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    DevicePoll poll(h.variant(false), h.deps());
    h.replies.push_back(answer(c.reply));
    poll.pass();
    EXPECT_EQ(cihaz::help_key(), c.help_key);
    if (c.saved_name) {
      ASSERT_EQ(h.saved.size(), 1u);
      EXPECT_EQ(h.saved[0], (cihaz::DeviceRecord{RECORD.kimlik, *c.saved_name, RECORD.anahtar}));
    } else {
      EXPECT_TRUE(h.saved.empty());
    }
    EXPECT_EQ(h.wakes.size(), c.wake ? 1u : 0u);
  }
}

// A session in the slot at `stage` (none = created, no stage written yet).
std::shared_ptr<mod::SupportSession> session_at(mod::Stage stage) {
  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  session->status.lock()->asama = stage;
  return session;
}

TEST(DevicePollRequest, VariantsAcceptRefuseAndStopTheSessionTheyReplace) {
  struct Case {
    bool vurire;
    mod::Stage stage;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {false, mod::Stage::none, true},       {false, mod::Stage::preparing, true},
      {false, mod::Stage::waiting, true},    {false, mod::Stage::approval, true},
      {false, mod::Stage::ended, true},      {false, mod::Stage::connecting, false},
      {false, mod::Stage::connected, false}, {true, mod::Stage::none, false},
      {true, mod::Stage::waiting, false},    {true, mod::Stage::connecting, false},
      {true, mod::Stage::connected, false},  {true, mod::Stage::ended, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.vurire ? "agent, " : "application, ") + std::string(mod::stage_word(c.stage)));
    Harness h;
    const auto old = session_at(c.stage);
    h.slot.replace(old);
    DevicePoll poll(h.variant(c.vurire), h.deps());
    h.replies.push_back(answer({{"istek", request_from("Ay\u015fe", "ayse@ornek.tr")}}));
    EXPECT_EQ(h.timed_pass(poll, PassEnd::answered), MIN_PASS_INTERVAL);
    EXPECT_TRUE(cihaz::device_state().cevrimici);
    if (c.accepted) {
      ASSERT_EQ(h.spawned.size(), 1u);
      EXPECT_EQ(h.spawned[0], request_from("Ay\u015fe", "ayse@ornek.tr"));
      EXPECT_EQ(h.started, std::vector<std::string>{"Ay\u015fe (ayse@ornek.tr)"});
      const auto now = h.slot.get();
      ASSERT_NE(now, old);
      EXPECT_EQ(now->ask_approval.load(), 0);
      EXPECT_EQ(now->stop_requested.load(), 0);
      // A replaced session that had not ended is told to stop, never left running unreachable.
      EXPECT_EQ(old->stop_requested.load(), c.stage == mod::Stage::ended ? 0 : 1);
      EXPECT_EQ(cihaz::device_state().hata, "");
      EXPECT_TRUE(h.refused_busy.empty());
    } else {
      // The technician learns at once that this computer is busy, not after waiting.
      EXPECT_EQ(h.refused_busy, std::vector<std::string>{"ev-anahtari"});
      EXPECT_TRUE(h.spawned.empty());
      EXPECT_TRUE(h.started.empty());
      EXPECT_EQ(h.slot.get(), old);
      EXPECT_EQ(old->stop_requested.load(), 0);
      EXPECT_EQ(cihaz::device_state().hata, TEXT_REQUEST_REFUSED);
      // The next answer empties the refusal text again.
      h.replies.push_back(answer());
      poll.pass();
      EXPECT_EQ(cihaz::device_state().hata, "");
    }
  }
}

TEST(DevicePollRequest, AnEmptySlotTakesTheRequestInBothVariants) {
  for (bool vurire : {false, true}) {
    Harness h;
    DevicePoll poll(h.variant(vurire), h.deps());
    Json request = request_from("", "");
    request.erase("baglanan");
    h.replies.push_back(answer({{"istek", request}}));
    poll.pass();
    ASSERT_EQ(h.spawned.size(), 1u);
    EXPECT_EQ(h.started, std::vector<std::string>{"? ()"});
    EXPECT_NE(h.slot.get(), nullptr);
  }
}

TEST(DevicePollRequest, AMalformedRequestLeavesTheCurrentSessionAlone) {
  const std::vector<Json> malformed = {"istek",
                                       42,
                                       true,
                                       Json::object(),
                                       Json::array(),
                                       Json{{"ev_anahtari", 7}},
                                       Json{{"ev_anahtari", ""}},
                                       Json{{"baglanan", {{"ad", "X"}}}}};
  for (const Json& istek : malformed) {
    SCOPED_TRACE(dump_json(istek));
    Harness h;
    const auto old = session_at(mod::Stage::waiting);
    h.slot.replace(old);
    DevicePoll poll(h.variant(false), h.deps());
    h.replies.push_back(answer({{"istek", istek}}));
    poll.pass();
    EXPECT_TRUE(h.spawned.empty());
    EXPECT_EQ(h.slot.get(), old);
    EXPECT_EQ(old->stop_requested.load(), 0);
    EXPECT_EQ(cihaz::device_state().hata, "");
  }
}

TEST(DevicePollRequest, PersonTextAndNotice) {
  EXPECT_EQ(person_text(Json{{"baglanan", {{"ad", 3}, {"eposta", "a@b"}}}}), "? (a@b)");
  EXPECT_EQ(person_text(Json{{"baglanan", {{"ad", "Ali"}}}}), "Ali ()");
  EXPECT_EQ(person_text(Json::object()), "? ()");
  const std::string tail =
      " \u2014 Bilgisayarlar\u0131m. \u0130stemiyorsan\u0131z \"Ba\u011flant\u0131y\u0131 "
      "kes\"e bas\u0131n.";
  EXPECT_EQ(tail.size(), 68u);
  EXPECT_EQ(connection_notice_body("Ali (a@b)"), "Ali (a@b)" + tail);
}

TEST(DevicePollIdle, NoRecordOrAccessOffSendsNothingAndKeepsTheText) {
  Harness h;
  cihaz::set_device_hata("eski");
  cihaz::set_device_online(true);
  DevicePoll poll(h.variant(false), h.deps());
  h.record.reset();
  EXPECT_EQ(h.timed_pass(poll, PassEnd::idle), IDLE_PAUSE);
  EXPECT_FALSE(cihaz::device_state().cevrimici);
  h.record = RECORD;
  h.access = false;
  EXPECT_EQ(h.timed_pass(poll, PassEnd::idle), IDLE_PAUSE);
  EXPECT_TRUE(h.bodies.empty());
  EXPECT_EQ(cihaz::device_state().hata, "eski");
}

}  // namespace
}  // namespace bz::ajan
