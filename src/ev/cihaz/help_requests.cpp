#include "ev/cihaz/help_requests.h"

#include "ev/cihaz/api_client.h"
#include "ev/cihaz/device_state.h"
#include "ev/cihaz/enrolment.h"
#include "ortak/program_folders.h"
#include "ortak/text_file_linux.h"

namespace bz::cihaz {
namespace {

// The status file is a small record; a larger one is not the agent's.
constexpr std::size_t MAX_STATUS_FILE_BYTES = 64 * 1024;

Json key_body(const HelpKey& key) {
  Json body = Json::object();
  body["anahtar"] = key.key;
  return body;
}

}  // namespace

std::filesystem::path agent_status_file() { return status_folder() / "vurire-durum.json"; }

std::optional<HelpKey> read_help_key() {
  if (auto own = help_key()) return HelpKey{std::move(*own), device_status().ad};
  const auto text = read_small_text_file(agent_status_file(), MAX_STATUS_FILE_BYTES);
  if (!text) return std::nullopt;
  const auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto yardim = parsed->find("yardim");
  if (yardim == parsed->end() || !yardim->is_string()) return std::nullopt;
  std::string key = yardim->get<std::string>();
  if (key.size() < 20 || key.size() > 100) return std::nullopt;
  return HelpKey{std::move(key), json_text(*parsed, "ad")};
}

Result<Json> help_request_result(std::uint16_t status, const Json& body, std::string_view name) {
  if (status == 0) return fail(std::string(TEXT_UNREACHABLE));
  if (status == 200) {
    // The server answers with an object; anything else is taken as an empty one.
    Json result = body.is_object() ? body : Json::object();
    result["var"] = true;
    result["bilgisayar"] = std::string(name);
    return result;
  }
  if (body.is_object()) {
    const auto hata = body.find("hata");
    if (hata != body.end() && hata->is_string()) return fail(hata->get<std::string>());
  }
  return fail(std::string(TEXT_HELP_NOT_SENT));
}

Result<Json> request_help(std::string_view text, std::string_view name) {
  const auto key = read_help_key();
  if (!key) return fail(std::string(TEXT_NOT_IN_ACCOUNT));
  Json body = key_body(*key);
  body["ad"] = std::string(name);
  body["metin"] = std::string(text);
  const ApiReply reply = api_post("/cihaz/yardim", body, HELP_TIMEOUT_S);
  return help_request_result(reply.status, reply.body, key->computer_name);
}

Json help_request_status() {
  const Json no_request = {{"var", false}};
  const auto key = read_help_key();
  if (!key) return no_request;
  const ApiReply reply = api_post("/cihaz/yardim/durum", key_body(*key), HELP_TIMEOUT_S);
  if (reply.status == 401) return no_request;
  auto result = help_request_result(reply.status, reply.body, key->computer_name);
  if (!result) return Json{{"acik", false}, {"baglanti_yok", true}, {"var", true}};
  return std::move(*result);
}

Result<Json> cancel_help_request() {
  const auto key = read_help_key();
  if (!key) return fail(std::string(TEXT_NOT_IN_ACCOUNT));
  const ApiReply reply = api_post("/cihaz/yardim/iptal", key_body(*key), HELP_TIMEOUT_S);
  return help_request_result(reply.status, reply.body, key->computer_name);
}

}  // namespace bz::cihaz
