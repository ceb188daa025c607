// One text message of the technician's "gezgin" channel, as the host reads it: parsed once (a
// text that is no JSON gets no reply), answered by the explorer's request reader with tools that
// touch nothing (the console user's identity is refused, so no file operation runs, and ending
// a process only records its number), and its fields read the way the requests read them: the
// path ("yol") of a listing, download, new folder, rename or delete, the new name ("ad") and a
// command ("komut", "klasor"). Each reader's promises about its result are checked, above all
// that a path accepted names a place below the root and that a new name stays in its folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ev/gezgin/explorer_requests.h"
#include "ev/gezgin/wire_path.h"
#include "ev/komut/remote_command.h"
#include "fuzz_check.h"
#include "ortak/json.h"
#include "ortak/utf8.h"

namespace {

using bz::Json;
using bz::fuzz::require;
namespace gezgin = bz::gezgin;

constexpr std::string_view REFUSED = "kimlik alınamadı";

// What the tools were asked to do with a process.
std::optional<std::uint32_t> asked_pid;

gezgin::ExplorerTools inert_tools() {
  gezgin::ExplorerTools tools;
  tools.surecler = [] { return bz::Result<Json>(Json{{"surecler", Json::array()}}); };
  tools.surec_kapat = [](std::uint32_t pid) {
    asked_pid = pid;
    return bz::Result<std::string>(std::string("x"));
  };
  tools.sistem = [] { return bz::Result<Json>(Json::object()); };
  tools.as_console_user = [](const std::function<void()>&) {
    return bz::Result<void>(bz::fail(std::string(REFUSED)));
  };
  tools.user_place = [] { return bz::Result<gezgin::UserPlace>(gezgin::UserPlace{"/home/x"}); };
  return tools;
}

bool has_dot_part(const std::filesystem::path& path) {
  for (const auto& part : path) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

void check_reply(const Json& request) {
  asked_pid.reset();
  static const gezgin::ExplorerTools tools = inert_tools();
  const Json reply = gezgin::handle_explorer_request(request, tools);
  const std::string id = gezgin::request_id(request);
  require(bz::utf8::count_chars(id) <= gezgin::MAX_ID_CHARS, "an id keeps at most 40 characters");
  require(reply.is_object() && reply.value("id", Json()) == id, "the reply carries the id");
  const std::string type = gezgin::request_text(request, "t");
  const std::string replied = gezgin::request_text(reply, "t");
  require(replied == "hata" || replied == type, "the reply is the request's type or hata");
  if (replied == "hata") require(reply.value("ileti", Json()).is_string(), "hata has its text");
  const bool file_work = type == "kok" || type == "liste" || type == "sil" ||
                         type == "ad_degistir" || type == "klasor_olustur";
  if (file_work) require(replied == "hata", "no file operation runs without the user's identity");
  if (asked_pid) {
    const Json* pid = gezgin::request_member(request, "pid");
    require(type == "surec_kapat" && pid != nullptr && pid->is_number_integer() &&
                *pid == Json(*asked_pid),
            "a process is ended only by its own number");
  }
}

// `path` was accepted by validate_drive_path.
void check_accepted_path(const std::string& path) {
  require(path.size() >= gezgin::MIN_PATH_BYTES && path.size() <= gezgin::MAX_PATH_BYTES,
          "an accepted path has 3 to 2000 bytes");
  require(path[1] == ':' && path[2] == '\\', "an accepted path starts at a drive's root");
  require(path.find('/') == std::string::npos && path.find('\0') == std::string::npos,
          "an accepted path has only its own separators and no NUL");
  require(gezgin::after_drive_prefix(path).find(':') == std::string_view::npos,
          "no ':' after the drive");
  require(gezgin::validate_drive_path(path) == path, "an accepted path is accepted as it is");

  const auto local = gezgin::to_local_path(path);
  require(local.has_value() == (path[0] == 'C' || path[0] == 'c'), "only C: is this computer");
  if (local) {
    require(local->is_absolute() && !has_dot_part(*local) && local->lexically_normal() == *local,
            "a local path is absolute and normal, without . or ..");
    if (bz::utf8::is_valid(local->native())) {
      const auto back = gezgin::to_wire_path(*local);
      require(back.has_value() && gezgin::validate_drive_path(*back) == back &&
                  gezgin::to_local_path(*back) == local,
              "a local path goes to the wire and back unchanged");
    }
  }
  if (const auto parent = gezgin::wire_parent(path)) {
    require(gezgin::validate_drive_path(*parent).has_value(), "a parent is a valid path");
    if (local) {
      require(gezgin::to_local_path(*parent) == local->parent_path(),
              "a parent is the folder that holds the item");
    }
  }
  if (const auto name = gezgin::wire_file_name(path)) {
    require(name->find('\\') == std::string::npos, "a file name is one component");
  }
}

void check_new_name(const std::string& raw, const std::optional<std::string>& path) {
  const auto name = gezgin::validate_new_name(raw);
  if (!name) {
    require(name.error() == gezgin::INVALID_NAME_TEXT, "a refused name has the one text");
    return;
  }
  const std::string& n = *name;
  require(!n.empty() && bz::utf8::is_valid(n) && bz::utf8::count_chars(n) <= gezgin::MAX_NAME_CHARS,
          "a new name is 1 to 200 characters of text");
  require(n != "." && n != ".." && n.back() != '.' && n.back() != ' ', "a new name is no dot name");
  for (const char c : n) {
    require(static_cast<unsigned char>(c) >= 0x20 &&
                std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos,
            "a new name has no separator, control or reserved character");
  }
  if (!path) return;
  // Where a new folder and a renamed item go: one component inside the folder they belong to.
  if (const auto folder = gezgin::to_local_path(*path)) {
    const auto made = gezgin::to_local_path(gezgin::wire_join(*path, n));
    require(made && made->parent_path() == *folder && made->filename() == n,
            "a new folder is made inside its folder");
  }
  const auto parent = gezgin::wire_parent(*path);
  const auto item = gezgin::to_local_path(*path);
  if (parent && item) {
    const auto renamed = gezgin::to_local_path(gezgin::wire_join(*parent, n));
    require(renamed && renamed->parent_path() == item->parent_path() && renamed->filename() == n,
            "a renamed item stays in its folder");
  }
}

void check_command(const Json& request) {
  const auto command = bz::komut::read_command_request(request);
  if (!command) return;
  require(!command->command.empty() &&
              bz::utf8::count_chars(command->command) <= bz::komut::MAX_COMMAND_CHARS &&
              command->command.find('\0') == std::string::npos,
          "a command is 1 to 4000 characters without NUL");
  require(bz::utf8::trim_white_space(command->command) == command->command,
          "a command has no white space at its ends");
  require(bz::utf8::count_chars(command->folder) <= bz::komut::MAX_FOLDER_CHARS &&
              command->folder.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos,
          "a command's folder is one line of at most 400 characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto parsed = bz::parse_json(payload);
  if (!parsed) return 0;
  const Json& request = *parsed;
  check_reply(request);

  const std::optional<std::string> path =
      gezgin::validate_drive_path(gezgin::request_text(request, "yol"));
  if (path) check_accepted_path(*path);
  check_new_name(gezgin::request_text(request, "ad"), path);
  check_command(request);
  const std::string line = gezgin::activity_part(gezgin::request_text(request, "yol"), 300);
  require(bz::utf8::strip_control_chars(line) == line && line.find('\t') == std::string::npos,
          "the activity line keeps no control character");
  return 0;
}
