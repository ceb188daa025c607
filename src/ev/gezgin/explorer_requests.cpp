#include "ev/gezgin/explorer_requests.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "ev/gezgin/explorer_ops.h"
#include "ev/gezgin/wire_path.h"
#include "ortak/utf8.h"

namespace bz::gezgin {
namespace {

Json reply_of(Result<Json> result, std::string_view type, const std::string& id) {
  if (!result) return failure_reply(id, result.error());
  return success_reply(std::move(*result), type, id);
}

std::optional<std::uint32_t> pid_member(const Json& request) {
  const Json* pid = request_member(request, "pid");
  if (pid == nullptr) return std::nullopt;
  if (pid->is_number_unsigned()) {
    const auto value = pid->get<std::uint64_t>();
    if (value <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(value);
  } else if (pid->is_number_integer()) {
    const auto value = pid->get<std::int64_t>();
    if (value >= 0 && value <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(value);
    }
  }
  return std::nullopt;
}

}  // namespace

const Json* request_member(const Json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  const auto found = request.find(std::string(key));
  return found == request.end() ? nullptr : &*found;
}

std::string request_text(const Json& request, std::string_view key) {
  const Json* value = request_member(request, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string request_id(const Json& request) {
  return std::string(utf8::cut_chars(request_text(request, "id"), MAX_ID_CHARS));
}

Json failure_reply(const std::string& id, std::string_view text) {
  return Json{{"t", "hata"}, {"id", id}, {"ileti", std::string(text)}};
}

Json success_reply(Json result, std::string_view type, const std::string& id) {
  if (!result.is_object()) result = Json::object();
  result["t"] = std::string(type);
  result["id"] = id;
  return result;
}

Result<Json> as_user(const ExplorerTools& tools, const std::function<Result<Json>()>& operation) {
  std::optional<Result<Json>> outcome;
  const Result<void> ran = tools.as_console_user([&] { outcome.emplace(operation()); });
  if (!ran) return fail(ran.error());
  if (!outcome) return fail(std::string(TEXT_REQUEST_BROKE));
  return std::move(*outcome);
}

std::string activity_part(std::string_view text, std::size_t max_chars) {
  std::string kept = utf8::strip_control_chars(text);
  std::erase(kept, '\t');
  return std::string(utf8::cut_chars(kept, max_chars));
}

Json handle_explorer_request(const Json& request, const ExplorerTools& tools) {
  const std::string id = request_id(request);
  const std::string type = request_text(request, "t");
  if (type == "kok") {
    Result<UserPlace> user = tools.user_place();
    if (!user) return failure_reply(id, user.error());
    return reply_of(
        as_user(tools, [&]() -> Result<Json> { return list_drives(resolve_known_folders(*user)); }),
        type, id);
  }
  if (type == "liste") {
    const std::optional<std::string> path = validate_drive_path(request_text(request, "yol"));
    if (!path) return failure_reply(id, TEXT_BAD_FOLDER_PATH);
    return reply_of(as_user(tools, [&] { return list_folder(*path); }), type, id);
  }
  if (type == "sil" || type == "ad_degistir" || type == "klasor_olustur") {
    const std::optional<std::string> path = validate_drive_path(request_text(request, "yol"));
    if (!path) return failure_reply(id, TEXT_BAD_PATH);
    const std::string name = request_text(request, "ad");
    UserPlace user;
    if (type == "sil") {
      Result<UserPlace> place = tools.user_place();
      if (!place) return failure_reply(id, place.error());
      user = std::move(*place);
    }
    return reply_of(as_user(tools, [&] { return change_entry(type, *path, name, user); }), type,
                    id);
  }
  if (type == "surecler") return reply_of(tools.surecler(), type, id);
  if (type == "surec_kapat") {
    const std::optional<std::uint32_t> pid = pid_member(request);
    if (!pid) return failure_reply(id, TEXT_BAD_PROGRAM);
    Result<std::string> ended = tools.surec_kapat(*pid);
    if (!ended) return failure_reply(id, ended.error());
    return success_reply(Json{{"ad", *ended}}, type, id);
  }
  if (type == "sistem") {
    Result<Json> info = tools.sistem();
    if (!info) return failure_reply(id, info.error());
    return success_reply(Json{{"bilgi", std::move(*info)}}, type, id);
  }
  return failure_reply(id, TEXT_UNKNOWN_REQUEST);
}

}  // namespace bz::gezgin
