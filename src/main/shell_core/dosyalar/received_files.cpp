#include "main/shell_core/dosyalar/received_files.h"

#include <filesystem>
#include <span>
#include <system_error>

#include "ev/dosya/file_receive.h"
#include "main/shell_core/komutlar/tab_tables.h"
#include "ortak/incoming_folder.h"
#include "ortak/user_folders.h"

namespace bz::app {
namespace {

// The folder of received files; the host's digest is checked before a file takes its final name,
// so a damaged file never appears among the received ones, not even for a moment.
const dosya::ReceiveContext& technician_context() {
  static const dosya::ReceiveContext context{
      [] { return Result<std::filesystem::path>(incoming_folder_or_temp()); }, nullptr, true};
  return context;
}

std::string text_or_empty(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json reply_as_given_file(Json reply) {
  const auto t = reply.find("t");
  reply["t"] = t != reply.end() && t->is_string() ? "ver_" + t->get<std::string>() : "ver_hata";
  return reply;
}

Json corrupt_chunk_reply() {
  return Json{{"t", "ver_hata"}, {"ileti", "Dosya parçası bozuk ulaştı; yeniden gönderin."}};
}

std::optional<Json> receive_transfer_text(const std::string& key, const Json& message) {
  if (!message.is_object()) return std::nullopt;
  Json copy = message;
  const std::string t = text_or_empty(message, "t");
  const bool starts = t == "ver";
  const bool ends = t == "ver_son";
  copy["t"] = starts ? "bas" : ends ? "son" : "iptal";

  auto outcome = incoming_transfer_table().with_lock([&](auto& entries) {
    return dosya::handle_file_receive_message(entries[key], copy, std::nullopt,
                                              technician_context());
  });
  if (!outcome.reply) return std::nullopt;
  // The row of a received file names the folder it is really in: the Downloads folder is not
  // always there, and then the file goes elsewhere.
  if (!outcome.saved_path.empty()) {
    const auto base = own_user_folder_base();
    (*outcome.reply)["klasor"] =
        folder_for_people(outcome.saved_path, base ? base->home : std::filesystem::path());
  }
  return reply_as_given_file(std::move(*outcome.reply));
}

std::string folder_for_people(const std::filesystem::path& file,
                              const std::filesystem::path& home) {
  const std::filesystem::path folder = file.parent_path().lexically_normal();
  if (!home.empty() && home.is_absolute()) {
    const std::filesystem::path inside = folder.lexically_relative(home.lexically_normal());
    if (!inside.empty() && *inside.begin() != "..") {
      return inside == "." ? std::string("~") : "~/" + inside.string();
    }
  }
  return folder.string();
}

std::optional<Json> receive_transfer_chunk(const std::string& key, std::string_view bytes) {
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  auto reply = incoming_transfer_table().with_lock(
      [&](auto& entries) { return dosya::write_file_chunk(entries[key], data); });
  if (!reply) return std::nullopt;
  return reply_as_given_file(std::move(*reply));
}

}  // namespace bz::app
