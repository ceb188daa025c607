#include "ajan/device_poll_pass.h"

#include <algorithm>
#include <utility>

#include "bz_build_config.h"
#include "ev/cihaz/device_state.h"
#include "ortak/utf8.h"

namespace bz::ajan {
namespace {

constexpr std::size_t MIN_HELP_KEY_BYTES = 20;
constexpr std::size_t MAX_HELP_KEY_BYTES = 100;
constexpr std::size_t MAX_NAME_CHARS = 60;

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Whether the session in a slot keeps a new request out, and whether it must be told to stop
// when a new one takes its place.
bool blocks_request(const PollVariant& variant, mod::Stage stage) {
  if (variant.vurire) return stage != mod::Stage::ended;
  return stage == mod::Stage::connecting || stage == mod::Stage::connected;
}

}  // namespace

bool is_connection_request(const Json& request) {
  const Json* key = member(request, "ev_anahtari");
  return key != nullptr && key->is_string() && !key->get_ref<const std::string&>().empty();
}

std::string person_text(const Json& request) {
  static const Json NONE;
  const Json* person = member(request, "baglanan");
  if (person == nullptr) person = &NONE;
  const Json* name = member(*person, "ad");
  const Json* email = member(*person, "eposta");
  std::string text = name != nullptr && name->is_string() ? name->get<std::string>() : "?";
  text += " (";
  if (email != nullptr && email->is_string()) text += email->get_ref<const std::string&>();
  text += ")";
  return text;
}

bool handle_connection_request(const PollVariant& variant, const DevicePollDeps& deps,
                               const Json& asked) {
  Json request = asked;
  const std::string person = person_text(request);
  auto session = std::make_shared<mod::SupportSession>(
      mod::SessionOptions{.ask_approval = false, .long_lived_id = false});

  // The application's slot lock is let go once the new session is in; the agent's is held until
  // the bar has been started, so the status loop never sees a session without its bar.
  bool accepted = false;
  std::shared_ptr<mod::SupportSession> replaced;
  variant.slot->with_lock([&](std::shared_ptr<mod::SupportSession>& current) {
    if (current) {
      const mod::Stage stage = current->stage();
      if (blocks_request(variant, stage)) return;
      // A session that has not ended would otherwise run on out of everyone's reach: nothing
      // could answer or stop it once the slot has let go of it.
      if (stage != mod::Stage::ended) current->request_stop();
    }
    replaced = std::exchange(current, session);
    accepted = true;
    if (variant.vurire) {
      deps.spawn_session(std::move(request), session);
      if (variant.started) variant.started(person, session);
    }
  });
  if (!accepted) {
    // Never under the slot's lock.
    cihaz::set_device_hata(std::string(TEXT_REQUEST_REFUSED));
    deps.refuse_busy(request.at("ev_anahtari").get<std::string>());
    return false;
  }
  if (!variant.vurire) {
    deps.spawn_session(std::move(request), session);
    if (variant.started) variant.started(person, session);
  }
  return true;
}

DevicePoll::DevicePoll(PollVariant variant, DevicePollDeps deps)
    : variant_(std::move(variant)), deps_(std::move(deps)) {}

Json DevicePoll::request_body(const cihaz::DeviceRecord& record) {
  const Instant now = deps_.clock->now();
  if (!lan_survey_ || now - lan_survey_at_ >= LAN_SURVEY_MAX_AGE) {
    Json survey = deps_.lan_survey();
    lan_survey_ = survey.is_array() ? std::move(survey) : Json::array();
    lan_survey_at_ = now;
  }
  Json body = Json::object();
  body["anahtar"] = record.anahtar;
  body["surum"] = std::string(build::VERSION);
  body["sistem"] = deps_.os_name();
  body["donanim"] = deps_.hardware_summary();
  body["ag"] = *lan_survey_;
  body["vurire"] = variant_.vurire;
  return body;
}

void DevicePoll::handle_answer(const cihaz::DeviceRecord& record, const Json& reply) {
  cihaz::set_device_online(true);
  cihaz::set_device_hata({});

  if (const Json* key = member(reply, "yardim_anahtari"); key != nullptr && key->is_string()) {
    const auto& text = key->get_ref<const std::string&>();
    if (text.size() >= MIN_HELP_KEY_BYTES && text.size() <= MAX_HELP_KEY_BYTES)
      cihaz::set_help_key(text);
  }
  if (const Json* ad = member(reply, "ad"); ad != nullptr && ad->is_string()) {
    const auto& name = ad->get_ref<const std::string&>();
    if (name != record.ad) {
      cihaz::DeviceRecord renamed = record;
      renamed.ad = std::string(utf8::cut_chars(name, MAX_NAME_CHARS));
      deps_.save_record(renamed);
    }
  }
  if (const Json* order = member(reply, "uyandir"); order != nullptr && order->is_object())
    deps_.start_wake(*order);
  backoff_ = FIRST_BACKOFF;

  if (const Json* request = member(reply, "istek");
      request != nullptr && is_connection_request(*request)) {
    handle_connection_request(variant_, deps_, *request);
  }
}

void DevicePoll::pause_until(Instant until) {
  const Duration left = until - deps_.clock->now();
  if (left > Duration::zero()) deps_.clock->sleep_for(left);
}

PassEnd DevicePoll::pass() {
  const Instant start = deps_.clock->now();
  const std::optional<cihaz::DeviceRecord> record = deps_.load_record();
  if (!record || !deps_.access_open()) {
    cihaz::set_device_online(false);
    deps_.clock->sleep_for(IDLE_PAUSE);
    return PassEnd::idle;
  }

  const bool new_help_key = !cihaz::help_key().has_value();
  Json body = request_body(*record);
  body["yardim_yeni"] = new_help_key;
  const cihaz::ApiReply reply = deps_.post(body);

  if (reply.status == 200) {
    handle_answer(*record, reply.body);
    pause_until(start + MIN_PASS_INTERVAL);
    return PassEnd::answered;
  }
  if (reply.status == 401) {
    deps_.forget_device();
    cihaz::reset_device_state();
    cihaz::set_device_hata(std::string(TEXT_REMOVED_FROM_ACCOUNT));
    pause_until(start + MIN_PASS_INTERVAL);
    return PassEnd::removed;
  }
  cihaz::set_device_online(false);
  cihaz::set_device_hata(std::string(TEXT_POLL_UNREACHABLE));
  deps_.clock->sleep_for(backoff_);
  backoff_ = std::min(backoff_ * 2, MAX_BACKOFF);
  return PassEnd::failed;
}

}  // namespace bz::ajan
