// What the technician sends on a "dosya" channel, as the host's receiver reads it: text messages
// parsed once ("bas" announces a file, "son" ends it, "iptal" drops it; a "bas" with "klasor"
// goes, once its path is valid, into a folder the technician chose) and binary chunks of the
// current file, each handed to the receiving state machine that writes the files. Here the files
// go into two private scratch folders, one for the incoming folder and one for chosen folders.
//
// The input is split at line feeds: a line that starts with '#' is a binary chunk of the rest of
// the line, any other line a text message. A first line "!" reads as the technician's side does
// (the sender's digest is checked), and "!+" or "+" as a connection that has already taken in
// nearly its 20 GB.
//
// After every message: each reply is one of the state machine's, for that message's id; at most
// one partial file exists, and only while a file is being received, never more bytes than
// announced; every other entry is a file the host answered "tamam" for, holding exactly the bytes
// sent, under a name that is one safe component.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ev/dosya/file_names.h"
#include "ev/dosya/file_receive.h"
#include "ev/gezgin/wire_path.h"
#include "fuzz_check.h"
#include "ortak/json.h"
#include "ortak/sha256.h"
#include "ortak/utf8.h"

namespace {

namespace fs = std::filesystem;
namespace dosya = bz::dosya;
using bz::Json;
using bz::fuzz::require;

fs::path scratch;
fs::path incoming;  // made by the receiver when it needs it
fs::path chosen;

void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

// What the technician sent of the current file, and the files the host has confirmed.
struct Sent {
  std::optional<std::uint64_t> announced;  // the size of the file the host is ready for
  std::string bytes;
  std::map<fs::path, std::string> saved;  // path → content
};

void check_sanitized(const std::string& name) {
  require(!name.empty() && bz::utf8::is_valid(name), "a file name is text and not empty");
  require(
      bz::utf8::count_chars(name) <= dosya::MAX_NAME_CHARS && name.size() <= dosya::MAX_NAME_BYTES,
      "a file name keeps its limits");
  require(name != "." && name != ".." && name.front() != '.', "a file name is no dot name");
  require(name.back() != '.' && name.back() != ' ', "a file name ends in no dot or blank");
  require(name.find_first_of(std::string_view("/\\\0<>:\"|?*", 10)) == std::string::npos,
          "a file name holds no separator or reserved character");
}

void check_folders(const dosya::FileReceiveState& state, const Sent& sent) {
  std::size_t parts = 0;
  std::size_t completed = 0;
  for (const fs::path& folder : {incoming, chosen}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      require(entry.is_regular_file() && !entry.is_symlink(), "only plain files are written");
      if (state.current && entry.path() == state.current->part_path()) {
        ++parts;
        require(entry.file_size() == state.current->received, "the partial file has what came");
      } else {
        ++completed;
        const auto it = sent.saved.find(entry.path());
        require(it != sent.saved.end(), "every finished file was confirmed");
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        require(content == it->second, "a finished file holds exactly the bytes sent");
      }
    }
  }
  require(parts == (state.current ? 1u : 0u), "the partial file is there while its file comes");
  require(completed == sent.saved.size(), "no confirmed file went missing");
  if (state.current) {
    require(state.current->received <= state.current->size, "never more than announced");
  }
}

void check_reply(const std::optional<Json>& reply, const std::string& id) {
  if (!reply) return;
  const std::string t = bz::json_text(*reply, "t");
  require(t == "hazir" || t == "tamam" || t == "hata", "a reply is hazir, tamam or hata");
  require(bz::json_text(*reply, "id") == id, "a reply answers its message's id");
  if (t == "hata") require(!bz::json_text(*reply, "ileti").empty(), "hata says why");
}

void on_text(dosya::FileReceiveState& state, std::string_view text, Sent& sent,
             const dosya::ReceiveContext& context) {
  auto parsed = bz::parse_json(text);
  if (!parsed) return;  // no JSON: nothing happens
  const Json& message = *parsed;
  const std::string id = dosya::message_id(message);
  require(bz::utf8::count_chars(id) <= dosya::MAX_ID_CHARS, "an id keeps at most 40 characters");
  const std::string t = bz::json_text(message, "t");
  std::optional<fs::path> target;
  if (t == "bas") {
    check_sanitized(dosya::sanitize_file_name(bz::json_text(message, "ad")));
    if (message.contains("klasor")) {
      // The channel's own check before the state machine: access is granted here, and a folder
      // that is no valid path is refused without touching the transfer.
      if (!bz::gezgin::validate_drive_path(bz::json_text(message, "klasor"))) return;
      target = chosen;
    }
  }
  const dosya::ReceiveOutcome outcome =
      dosya::handle_file_receive_message(state, message, target, context);
  check_reply(outcome.reply, id);
  const std::string replied = outcome.reply ? bz::json_text(*outcome.reply, "t") : "";
  if (t == "bas") {
    require(replied == "hazir" || replied == "hata", "a start is answered");
    require((replied == "hazir") == state.current.has_value(), "ready means a file comes");
    sent.announced = state.current ? std::optional(state.current->size) : std::nullopt;
    sent.bytes.clear();
    if (state.current) {
      require(state.current->size <= dosya::MAX_FILE_BYTES, "at most 4 GB a file");
      require(state.current->part_path().parent_path() == (target ? *target : incoming),
              "a file is written in its folder");
    }
  } else if (t == "son" || t == "iptal") {
    require(!state.current, "a file ends with its son or iptal");
    if (replied == "tamam") {
      require(outcome.saved_name && outcome.saved_path.filename() == *outcome.saved_name &&
                  bz::json_text(*outcome.reply, "ad") == *outcome.saved_name,
              "a saved file is named in the reply");
      require(sent.announced && sent.bytes.size() == *sent.announced, "only a whole file is saved");
      require(bz::json_text(*outcome.reply, "sha256") == bz::sha256_hex(sent.bytes),
              "the reply's digest is the digest of the bytes sent");
      if (context.check_sender_digest) {
        require(bz::json_text(message, "sha256") == bz::sha256_hex(sent.bytes),
                "the technician's side saves only a file whose stated digest matches");
      }
      sent.saved[outcome.saved_path] = sent.bytes;
    } else {
      require(!outcome.saved_name, "nothing saved without tamam");
    }
    sent.announced.reset();
  } else {
    require(!outcome.reply, "any other message gets no reply");
  }
}

void on_chunk(dosya::FileReceiveState& state, std::string_view bytes, Sent& sent) {
  const std::string id = state.current ? state.current->id : std::string();
  const bool receiving = state.current.has_value();
  const auto error = dosya::write_file_chunk(
      state, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  check_reply(error, id);
  if (error) {
    require(receiving && !state.current, "a chunk that fails ends its file");
    sent.announced.reset();
  } else if (receiving) {
    sent.bytes.append(bytes);
  }
}

void empty_folders() {
  for (const fs::path& folder : {incoming, chosen}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string base = (fs::temp_directory_path() / "bz-fuzz-dosya-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) std::abort();
  scratch = base;
  incoming = scratch / "gelen";
  chosen = scratch / "secilen";
  fs::create_directory(chosen);
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  dosya::ReceiveContext context;
  context.incoming_folder = [] { return bz::Result<fs::path>(incoming); };
  auto tally = std::make_shared<dosya::UploadTally>(0);
  if (input.starts_with('!')) {
    context.check_sender_digest = true;
    input.remove_prefix(1);
  }
  if (input.starts_with('+')) {
    tally->store(dosya::MAX_CONNECTION_BYTES - 4096);
    input.remove_prefix(1);
  }
  const std::uint64_t tally_start = tally->load();
  Sent sent;
  {
    dosya::FileReceiveState state(tally);
    while (!input.empty()) {
      const std::size_t end = input.find('\n');
      const std::string_view line = input.substr(0, end);
      input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
      if (line.starts_with('#')) {
        on_chunk(state, line.substr(1), sent);
      } else {
        on_text(state, line, sent, context);
      }
      check_folders(state, sent);
    }
    std::uint64_t saved_bytes = 0;
    for (const auto& [path, content] : sent.saved) saved_bytes += content.size();
    require(tally->load() == tally_start + saved_bytes, "the tally counts the saved files");
    require(tally->load() <= dosya::MAX_CONNECTION_BYTES, "at most 20 GB a connection");
  }
  // The state's end deletes an unfinished file.
  check_folders(dosya::FileReceiveState(), sent);
  empty_folders();
  return 0;
}
