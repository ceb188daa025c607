// The waiting session and the invitation, against the in-memory support server on
// 127.0.0.1:443 (real HTTPS, private network namespace). The test plays the technician by
// calling the server directly, and hands codes over the way a second start of the program does.
// "/davet/bagla" passes a gate, so a test can hold the request while a newer code arrives.

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ev/mod/host_session.h"
#include "ev/mod/invitation_slot.h"
#include "ev/mod/session_commands.h"
#include "main/role/invitation.h"
#include "session_fakes.h"
#include "support/support_server.h"
#include "support/tls_listener.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using bz::testing::Person;
using bz::testing::SupportReply;
using bz::testing::SupportRequest;
using bz::testing::SupportServer;
using bz::testing::TlsListener;
using testing::eventually;
using testing::FakeHostServices;
using testing::FakePeerPhase;
using testing::PeerRecord;
using testing::reaches_stage;
using testing::status_of;

const std::string TOKEN = "Bearer teknisyen-1";
// Longer than the 80 characters that the host keeps of the inviting person's name.
const std::string INVITER_NAME = std::string(79, 'a') + "Çağrı";
const std::string INVITER_MAIL = "cagri@ornek.test";
const std::string UNKNOWN_CODE = "AAAAAAAAAAAAAAAA";

// The in-memory server behind a listener that records every request's path and can hold
// "/davet/bagla" until the test opens the gate.
class GatedSupportServer {
 public:
  GatedSupportServer()
      : server_(bz::testing::SupportServerOptions{.long_poll_limit = 30s}),
        listener_({.cert_path = BZ_TEST_SERVER_CERT, .key_path = BZ_TEST_SERVER_KEY},
                  [this](httplib::Server& http) {
                    http.Post(R"(/api(/.*))", [this](const httplib::Request& req,
                                                     httplib::Response& res) { serve(req, res); });
                  }) {}

  ~GatedSupportServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    // Held long-polls return before the listener joins its threads.
    server_.stop();
  }

  SupportServer& server() { return server_; }

  // Calls of the technician's page.
  Json technician(std::string path, const Json& body) {
    const SupportReply reply =
        server_.handle(SupportRequest{std::move(path), TOKEN, dump_json(body)});
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body;
  }

  void close_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = false;
  }
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      gate_open_ = true;
    }
    changed_.notify_all();
  }
  // Bodies of the "/davet/bagla" requests that have arrived.
  std::vector<Json> attach_bodies() {
    std::lock_guard lock(mutex_);
    return attach_bodies_;
  }
  std::size_t held_at_gate() {
    std::lock_guard lock(mutex_);
    return held_at_gate_;
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.matches[1].str();
    if (path == "/davet/bagla") {
      std::unique_lock lock(mutex_);
      attach_bodies_.push_back(Json::parse(req.body));
      ++held_at_gate_;
      changed_.wait(lock, [&] { return gate_open_ || stopping_; });
      --held_at_gate_;
    }
    const SupportReply reply =
        server_.handle(SupportRequest{path, req.get_header_value("Authorization"), req.body});
    res.status = reply.status;
    res.set_content(dump_json(reply.body), "application/json");
  }

  SupportServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gate_open_ = true;
  bool stopping_ = false;
  std::size_t held_at_gate_ = 0;
  std::vector<Json> attach_bodies_;
  TlsListener listener_;  // last: stops first, while the state it serves still exists
};

class InvitationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_program_clock(std::make_shared<ScaledClock>(1));
    drop_stored_wake_up();
    server_.server().register_technician("teknisyen-1", Person{INVITER_NAME, INVITER_MAIL});
  }

  void TearDown() override {
    server_.open_gate();
    for (const auto& session : sessions_) {
      session->stop_requested.store(1);
      EXPECT_TRUE(reaches_stage(*session, Stage::ended)) << "a session did not end";
    }
    if (auto code = pending_invite_code().get()) pending_invite_code().take_if_equal(*code);
  }

  // Takes a wake-up of invite_signal that an earlier test left stored.
  static void drop_stored_wake_up() {
    asio::io_context io;
    asio::cancellation_signal cancel;
    asio::co_spawn(io, invite_signal().wait(),
                   asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
    io.poll();
    cancel.emit(asio::cancellation_type::terminal);
    io.restart();
    io.run();
  }

  std::shared_ptr<SupportSession> start(bool onay) {
    HostSessionDeps deps;
    deps.peer_phase = std::make_unique<FakePeerPhase>(testing::PeerScript{}, peer_);
    deps.services = std::make_shared<FakeHostServices>();
    auto session = destek_al(onay, std::nullopt, session_slot(), std::move(deps));
    sessions_.push_back(session);
    return session;
  }

  std::string new_invitation() {
    return server_.technician("/davet/olustur", Json::object())["kod"].get<std::string>();
  }

  GatedSupportServer server_;
  std::shared_ptr<PeerRecord> peer_ = std::make_shared<PeerRecord>();
  std::vector<std::shared_ptr<SupportSession>> sessions_;
};

TEST_F(InvitationTest, AttachedInvitationBringsTheTechnicianWhoIsAlwaysAsked) {
  const std::string code = new_invitation();
  app::set_pending_invitation(code);  // before the session: a stored wake-up, no flag to clear
  auto session = start(false);
  ASSERT_TRUE(eventually([&] { return !status_of(*session).davet_ad.empty(); }));
  SupportStatus waiting = status_of(*session);
  EXPECT_EQ(waiting.davet_ad, std::string(79, 'a') + "Ç");  // 80 characters
  EXPECT_EQ(waiting.davet_eposta, INVITER_MAIL);
  EXPECT_EQ(waiting.davet_hata, "");
  EXPECT_EQ(pending_invite_code().get(), code) << "a success does not use the code up yet";
  ASSERT_EQ(server_.attach_bodies().size(), 1u);
  EXPECT_EQ(server_.attach_bodies()[0]["kod"], code);
  EXPECT_TRUE(davet_var());

  // The technician connects with the invitation and sends an offer.
  const Json connected =
      server_.technician("/oturum/baglan", {{"davet", code}, {"kimlik", waiting.kimlik}});
  const std::string technician_key = connected["baglanti_anahtari"];
  ASSERT_TRUE(reaches_stage(*session, Stage::connecting));
  server_.technician(
      "/oturum/sinyal",
      {{"anahtar", technician_key}, {"ileti", {{"aciklama", {{"sdp", "v=0"}}}, {"tur", "offer"}}}});

  // The session was started without approval, but an invitation connection is always asked.
  ASSERT_TRUE(reaches_stage(*session, Stage::approval));
  EXPECT_EQ(status_of(*session).baglanan_ad, std::string(79, 'a') + "Çağrı");
  destek_onay(true);
  ASSERT_TRUE(reaches_stage(*session, Stage::ended));
  EXPECT_EQ(peer_->runs(), 1u);
  EXPECT_FALSE(pending_invite_code().has()) << "the code that brought the technician stays";
  EXPECT_FALSE(davet_var());
}

TEST_F(InvitationTest, FailedInvitationIsShownDroppedAndNotRetriedUntilANewCodeArrives) {
  app::set_pending_invitation(UNKNOWN_CODE);
  auto session = start(true);
  ASSERT_TRUE(eventually([&] { return !status_of(*session).davet_hata.empty(); }));
  EXPECT_EQ(status_of(*session).davet_hata, "Davet bulunamadı ya da süresi doldu.");
  EXPECT_FALSE(pending_invite_code().has());
  // The hand-over's stored wake-up ended the first long-poll at once (it stays held on the
  // server); the second one is made without a second try of the code.
  ASSERT_TRUE(eventually([&] { return server_.server().held_polls() == 2; }));
  EXPECT_EQ(server_.attach_bodies().size(), 1u);
  EXPECT_EQ(session->invitation_tried, 1);

  // A new code wakes the waiting session at once (its long-poll would wait 30 s).
  const std::string code = new_invitation();
  app::set_pending_invitation(code);
  ASSERT_TRUE(eventually([&] { return status_of(*session).davet_ad.size() > 0; }, 10s));
  EXPECT_EQ(status_of(*session).davet_hata, "");
  ASSERT_EQ(server_.attach_bodies().size(), 2u);
  EXPECT_EQ(server_.attach_bodies()[1]["kod"], code);
}

// The user starts the program from a second invitation while the session is still attaching the
// first code: the newer code must survive the first one's failure and be tried next.
TEST_F(InvitationTest, CodeHandedOverDuringTheRequestIsKeptAndTried) {
  server_.close_gate();
  app::set_pending_invitation(UNKNOWN_CODE);
  auto session = start(true);
  ASSERT_TRUE(eventually([&] { return server_.held_at_gate() == 1; }));

  const std::string code = new_invitation();
  app::set_pending_invitation(code);
  server_.open_gate();

  ASSERT_TRUE(eventually([&] { return server_.attach_bodies().size() == 2; }, 10s));
  EXPECT_EQ(server_.attach_bodies()[0]["kod"], UNKNOWN_CODE);
  EXPECT_EQ(server_.attach_bodies()[1]["kod"], code);
  ASSERT_TRUE(eventually([&] { return !status_of(*session).davet_ad.empty(); }));
  EXPECT_EQ(status_of(*session).davet_hata, "");
  EXPECT_EQ(pending_invite_code().get(), code);
}

TEST_F(InvitationTest, StopWhileAttachingEndsWithoutWaitingForTheReply) {
  server_.close_gate();
  app::set_pending_invitation(UNKNOWN_CODE);
  auto session = start(true);
  ASSERT_TRUE(eventually([&] { return server_.held_at_gate() == 1; }));
  destek_bitir(std::nullopt);
  ASSERT_TRUE(reaches_stage(*session, Stage::ended));
  EXPECT_EQ(status_of(*session).ileti, "Destek oturumu kapatıldı.");
  EXPECT_EQ(server_.server().session_state(status_of(*session).kimlik), "ev-kapatti");
}

}  // namespace
}  // namespace bz::mod
