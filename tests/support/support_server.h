#pragma once
// The working in-memory support server used by the demo and the end-to-end tests: it opens host
// sessions with a 9-digit ID and a 6-character password, lets a signed-in technician connect with
// them (or with an invitation), relays the signalling messages between the two sides with a
// rising "no", and ends the session for both sides with one "durum".
//
// The class knows nothing of HTTP: a request is its path under "/api", its Authorization header
// and its raw body, a reply is a status and a JSON object. support_server_http.h mounts it on an
// httplib server.
//
// Threads: handle() may be called from any number of threads at once; a long-poll blocks its
// caller for up to Options::long_poll_limit. One mutex guards all state; waits release it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <deque>
#include <functional>

#include "ortak/json.h"
#include "support/support_accounts.h"
#include "support/support_admin.h"
#include "support/support_devices.h"
#include "support/support_team.h"
#include "support/support_types.h"
#include "support/support_wake.h"

namespace bz::testing {

struct SupportServerOptions {
  // How long "/oturum/bekle" holds a request without news before it answers with no messages.
  std::chrono::milliseconds long_poll_limit{std::chrono::seconds(25)};
  // Validity of a session ID while no technician is connected ("sure-doldu" afterwards).
  std::chrono::milliseconds id_lifetime{std::chrono::hours(1)};
  std::chrono::milliseconds long_lived_id_lifetime{std::chrono::hours(24 * 7)};
  // Length of one technician connection; "kalan_sn" counts down to it.
  std::chrono::milliseconds connection_limit{std::chrono::hours(2)};
  std::chrono::milliseconds invitation_lifetime{std::chrono::minutes(30)};
  // How long an ended session still answers its keys with its end state.
  std::chrono::milliseconds ended_retention{std::chrono::hours(1)};
  // Wrong passwords for one ID before the session is cancelled ("iptal-yanlis-parola").
  unsigned max_wrong_passwords = 5;
  // Base of the invitation download addresses that "/davet/olustur" hands out; also settable
  // later, once a listener on port 0 knows its port.
  std::string download_origin = "https://127.0.0.1";
  AccountOptions accounts{};
  // Accounts (by e-mail) that may open the administration panel, and how long its key lasts.
  std::vector<std::string> administrators{};
  std::chrono::seconds admin_key_lifetime{std::chrono::minutes(15)};
  // How many computers an account may hold ("sinir" of "/bilgisayarlarim").
  std::size_t computer_limit = 10;
  // Connection requests to enrolled computers an account may make per minute.
  std::size_t device_connects_per_minute = 10;
  // Called with every code "mailed" to an account (bz-support-server prints it to its log).
  std::function<void(const SentMail&)> on_mail{};
};

// One request as the request log keeps it: secrets in the body ("parola", "anahtar", "cihaz",
// "ev") are replaced by "***".
struct LoggedRequest {
  std::string yontem;
  std::string yol;
  Json govde;
};

// One "/oturum/sonuc" report of the technician's page.
struct ConnectionResult {
  std::string sonuc;  // "kuruldu", "kurulamadi" or "koptu"
  Json details;       // the other keys of the report ("yol", "surum" or "aktarma")
};

class SupportServer final {
 public:
  explicit SupportServer(SupportServerOptions options = {});
  ~SupportServer();
  SupportServer(const SupportServer&) = delete;
  SupportServer& operator=(const SupportServer&) = delete;

  SupportReply handle(const SupportRequest& request);

  // Ends held long-polls at once and makes every later request answer 503; for shutting down.
  void stop();

  void set_download_origin(std::string origin);

  // Test and demo controls.
  // The person shown to the host for a bearer token; unknown tokens show as "Teknisyen".
  void register_technician(std::string_view token, Person person);
  // Ends a live session as the operator would ("yonetici-kesti"); false when there is none.
  bool end_by_administrator(std::string_view kimlik);
  // The session's current "durum", or nothing when the ID is unknown.
  std::optional<std::string> session_state(std::string_view kimlik);
  std::vector<ConnectionResult> connection_results(std::string_view kimlik);
  // Number of "/oturum/bekle" requests being held right now.
  std::size_t held_polls();
  // Every request so far (the newest MAX_LOGGED), oldest first; also served as JSON on the
  // test-only route GET "/sinama/gunluk" with the codes mailed to accounts.
  std::vector<LoggedRequest> request_log();
  std::vector<SentMail> sent_mails();
  // The computers enrolled in the accounts right now.
  std::vector<EnrolledDevice> enrolled_devices();
  // A help key for the enrolled computer, as the device long-poll would hand it out.
  std::optional<std::string> issue_help_key(std::string_view kimlik);
  // Ends the computer's open help request as a technician's connection does.
  bool answer_help_request(std::string_view kimlik);
  // Wake-on-LAN (support_server_wake.cpp): a LAN survey as a device long-poll of `kimlik` would
  // report it as "ag", and the oldest wake order waiting for its next long-poll reply, taken out.
  void note_device_survey(std::string_view kimlik, const Json& ag);
  std::optional<Json> take_wake_order(std::string_view kimlik);

  struct Session;
  struct Invitation;

 private:
  // One request being handled, under the server's lock.
  struct Call {
    std::unique_lock<std::mutex>& lock;
    const Json& body;
    std::string_view authorization;
    std::string_view admin_key;
    std::chrono::steady_clock::time_point now;
    std::string token;  // the bearer token, empty when absent or malformed
  };
  enum class Side { host, technician };
  struct KeyHolder {
    std::shared_ptr<Session> session;
    Side side;
  };
  using Clock = std::chrono::steady_clock;

  // The session and side that own the key in body[member], or nothing (also when absent).
  std::optional<KeyHolder> find_key(const Json& body, std::string_view member);

  SupportReply open_session(Call& call);
  SupportReply wait_for_news(Call& call);
  SupportReply post_signal(Call& call);
  SupportReply close_session(Call& call);
  SupportReply report_result(Call& call);
  SupportReply session_note(Call& call);
  SupportReply connect_technician(Call& call);
  SupportReply attach_invitation(Call& call);
  SupportReply create_invitation(Call& call);
  SupportReply invitation_state(Call& call);
  SupportReply cancel_invitation(Call& call);
  // Accounts (support_server_accounts.cpp).
  SupportReply register_account(Call& call);
  SupportReply verify_registration(Call& call);
  SupportReply sign_in(Call& call);
  SupportReply send_reset_code(Call& call);
  SupportReply reset_password(Call& call);
  SupportReply me(Call& call);
  SupportReply trusted_devices(Call& call);
  SupportReply remove_trusted_device(Call& call);
  SupportReply sign_out(Call& call);
  SupportReply delete_account(Call& call);
  SupportReply history(Call& call);
  SupportReply write_note(Call& call);
  // Enrolled computers (support_server_devices.cpp).
  SupportReply enrolment_token(Call& call);
  SupportReply enrol_device(Call& call);
  SupportReply release_device(Call& call);
  SupportReply ask_help(Call& call);
  SupportReply help_state(Call& call);
  SupportReply cancel_help(Call& call);
  // The device long-poll and the unattended connections it carries (support_server.cpp).
  SupportReply device_wait(Call& call);
  SupportReply connect_device(Call& call);
  SupportReply wake_computer(Call& call);  // support_server_wake.cpp
  SupportReply test_log(Call& call);
  SupportReply fill_connect_limit(Call& call);
  // The computer list (support_server_computers.cpp).
  SupportReply list_computers(Call& call);
  SupportReply set_computer_info(Call& call);
  SupportReply rename_computer(Call& call);
  SupportReply remove_computer(Call& call);
  SupportReply close_help_request(Call& call);
  // Team, administration, health (support_server_team.cpp).
  SupportReply team(Call& call);
  SupportReply add_member(Call& call);
  SupportReply update_member(Call& call);
  SupportReply remove_member(Call& call);
  SupportReply leave_team(Call& call);
  SupportReply team_history(Call& call);
  SupportReply admin_me(Call& call);
  SupportReply admin_code(Call& call);
  SupportReply admin_sign_in(Call& call);
  SupportReply admin_summary(Call& call);
  SupportReply admin_members(Call& call);
  SupportReply admin_member_state(Call& call);
  SupportReply admin_events(Call& call);
  SupportReply health(Call& call);

  // The signed-in account of a page's call: its person, or nothing (also for a revoked token).
  std::optional<Person> account_of(const Call& call) const;
  // Why an administration call may not run (401, 403 or 419), or nothing when it may.
  std::optional<SupportReply> admin_refusal(const Call& call, std::string& eposta);
  // The computers the account sees: its own, then those its teams share, with the owner's name.
  struct Visible {
    DeviceBook::Device* device;
    bool sahip;
    std::string ekip;
  };
  std::vector<Visible> visible_computers(std::string_view eposta);
  std::optional<Visible> visible_computer(std::string_view eposta, const Json& body);
  // What the device long-poll tells of a computer: online, last seen, the program's start and the
  // last poll's inventory ({"ag", "donanim", "sistem", "surum", "vurire"}).
  struct DeviceLive {
    bool cevrimici = false;
    std::int64_t son_gorulme = 0;
    std::int64_t baslangic = 0;
    Json son_bekleme = Json::object();
  };
  DeviceLive live_state(const DeviceBook::Device& device) const;
  // Ends every live session that `pred` picks with `durum`.
  struct SessionFacts {
    std::string_view kimlik;
    std::string_view owner;     // the enrolled computer's owner, empty for a session by ID
    std::string_view baglanan;  // the connecting technician's e-mail
  };
  void end_sessions_where(const std::function<bool(const SessionFacts&)>& pred,
                          std::string_view durum, Clock::time_point now);
  // Connected sessions right now.
  std::size_t live_connections() const;

  // The bearer token of a technician's call; nothing when absent or ended.
  std::optional<std::string> technician_token(const Call& call) const;
  void log_request(const SupportRequest& request, const Json& body);

  // Moves sessions and invitations through their time limits and forgets old ones.
  void expire(Clock::time_point now);
  void expire_session(Session& session, Clock::time_point now);
  void end_session(Session& session, std::string_view durum, Clock::time_point now);
  Person person_for(std::string_view token) const;

  SupportServerOptions options_;  // download_origin changes under mu_; the rest is fixed
  std::mutex mu_;
  bool stopping_ = false;
  std::size_t held_polls_ = 0;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;  // by kimlik
  // Key digest -> session; the side is told by which of the session's digests matches.
  std::map<std::string, std::shared_ptr<Session>, std::less<>> keys_;
  std::map<std::string, std::unique_ptr<Invitation>, std::less<>> invitations_;  // by code
  std::map<std::string, Person, std::less<>> technicians_;                       // by token digest
  AccountBook accounts_;
  DeviceBook devices_;
  // Connection requests waiting for their computer's next "/cihaz/bekle", by device ID; one
  // whose session has ended meanwhile is dropped.
  struct DeviceRequest {
    Json istek;
    std::weak_ptr<Session> session;
  };
  std::map<std::string, std::deque<DeviceRequest>, std::less<>> device_requests_;
  std::condition_variable devices_changed_;
  TeamBook teams_;
  AdminBook admins_;
  std::deque<Clock::time_point> connection_starts_;  // of the last 24 hours, for the summary
  std::map<std::string, std::deque<Clock::time_point>, std::less<>> device_connects_;  // by e-mail
  WakeBook wake_;
  std::deque<LoggedRequest> request_log_;
};

}  // namespace bz::testing
