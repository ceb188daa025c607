#pragma once
// The receiving side of one file channel: files announced with "bas", carried as binary chunks
// and closed with "son", written under a partial name beside their final name and renamed when
// complete, with the SHA-256 of the received bytes in the answer. The host keeps one state per
// "dosya" channel; the technician's side keeps one per remote-view tab and feeds it with what the
// host gives.
//
// Every function here is blocking file work: call it on the blocking pool, with the state under
// its owner's mutex for the whole message. A transfer writes only inside the folder it was set up
// in: the folder is held open as a descriptor, names are single components, files are created
// only new (never through a link) and the final rename never replaces an existing entry.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ortak/json.h"
#include "ortak/result.h"
#include "ortak/sha256.h"
#include "ortak/unique_fd.h"

namespace bz::dosya {

inline constexpr std::uint64_t MAX_FILE_BYTES = 4294967296ULL;         // 4 GiB, included
inline constexpr std::uint64_t MAX_CONNECTION_BYTES = 21474836480ULL;  // 20 GiB, included
inline constexpr std::size_t MAX_ID_CHARS = 40;

inline constexpr std::string_view TEXT_TOO_LARGE = "Dosya çok büyük (en çok 4 GB).";
inline constexpr std::string_view TEXT_CONNECTION_LIMIT =
    "Bu bağlantıda en çok 20 GB dosya alınabilir.";
inline constexpr std::string_view TEXT_NO_INCOMING_FOLDER =
    "Karşı bilgisayarda kullanıcı oturumu açık değil; dosya alınamadı.";
inline constexpr std::string_view TEXT_INCOMING_NOT_CREATED =
    "Karşı bilgisayarda kayıt klasörü açılamadı.";
inline constexpr std::string_view TEXT_FOLDER_NOT_FOUND = "Hedef klasör bulunamadı.";
inline constexpr std::string_view TEXT_NO_WRITE_PERMISSION = "Bu klasöre yazma izni yok.";
inline constexpr std::string_view TEXT_NOT_CREATED = "Karşı bilgisayarda dosya yazılamadı.";
inline constexpr std::string_view TEXT_WRITE_FAILED = "Dosya yazılamadı (disk dolu olabilir).";
inline constexpr std::string_view TEXT_INCOMPLETE = "Dosya eksik ulaştı; yeniden gönderin.";
inline constexpr std::string_view TEXT_NOT_SAVED = "Karşı bilgisayarda dosya kaydedilemedi.";
inline constexpr std::string_view TEXT_CORRUPT = "Dosya bozuk ulaştı; yeniden gönderin.";

// Runs `work` on the calling thread under the identity that does this side's file work (the
// console user, for the agent), and undoes the switch before it returns. The error is the text
// for the peer when the identity cannot be taken; `work` has not run then.
using FileIdentity = std::function<Result<void>(const std::function<void()>& work)>;

struct ReceiveContext {
  // The folder for files without a target folder (not created), or the reason there is none.
  std::function<Result<std::filesystem::path>()> incoming_folder;
  // Null: the process's own identity does the file work.
  FileIdentity identity;
  // The sender states the digest: "son" carries "sha256", and a file whose bytes give another
  // digest is refused before its final rename (TEXT_CORRUPT; it does not count towards the
  // channel's total). The technician's side sets it; the host's "son" carries none.
  bool check_sender_digest = false;
};

// The file being received.
struct ReceiveTransfer {
  std::string id;  // at most MAX_ID_CHARS characters
  std::string name;
  std::filesystem::path folder;  // as given; the work goes through `dir`
  std::string part_name;
  std::string final_name;
  std::uint64_t size = 0;
  std::uint64_t received = 0;
  UniqueFd dir;
  UniqueFd file;
  Sha256 digest;
  bool as_user = false;   // target folder from "klasor": the part file must be new
  FileIdentity identity;  // what created the files deletes or renames them

  std::filesystem::path part_path() const { return folder / part_name; }
  std::filesystem::path final_path() const { return folder / final_name; }
};

// The declared sizes of the files completed on one connection; shared by every "dosya" channel of
// that connection, so a closed and reopened channel goes on counting. Only grows, saturating.
using UploadTally = std::atomic<std::uint64_t>;

// `FileReceiveState`: at most one current transfer, and the connection's tally of completed
// uploads. Keep it under one mutex; discarding it deletes an unfinished file.
class FileReceiveState final {
 public:
  explicit FileReceiveState(std::shared_ptr<UploadTally> tally = std::make_shared<UploadTally>(0))
      : accepted_bytes(std::move(tally)) {}
  ~FileReceiveState();
  FileReceiveState(const FileReceiveState&) = delete;
  FileReceiveState& operator=(const FileReceiveState&) = delete;

  std::optional<ReceiveTransfer> current;
  std::shared_ptr<UploadTally> accepted_bytes;  // never null
};

// What a message gives: nothing, a reply to send, or a reply with the name of the saved file.
struct ReceiveOutcome {
  std::optional<Json> reply;
  std::optional<std::string> saved_name;  // with a "tamam" reply
  std::filesystem::path saved_path;       // where that file is

  bool operator==(const ReceiveOutcome&) const = default;
};

// "bas", "son" and "iptal"; any other message gives nothing.
ReceiveOutcome handle_file_receive_message(FileReceiveState& state, const Json& message,
                                           const std::optional<std::filesystem::path>& target_folder,
                                           const ReceiveContext& context);

// One binary chunk of the current transfer: nothing, or a "hata" reply that ended it.
std::optional<Json> write_file_chunk(FileReceiveState& state, std::span<const std::uint8_t> bytes);

// Ends the current transfer, if any: its partial file is closed and deleted (failures ignored).
void abort_file_receive(FileReceiveState& state);

// {"id","ileti","t":"hata"}.
Json file_error_reply(std::string_view id, std::string_view text);

// The message's "id" cut to MAX_ID_CHARS characters; empty when it is missing or no text.
std::string message_id(const Json& message);

// `unique_target_file`: a free final name for `name` in the open folder `dir` ("name", else
// "stem (2)ext" … "stem (9999)ext", else the plain name again, which the final rename will then
// refuse) and its partial file, created new. `as_user`: an existing partial file is a failure;
// otherwise an existing partial entry (a leftover, or a planted link) is removed first, never
// written through. Failure texts: TEXT_NO_WRITE_PERMISSION or TEXT_NOT_CREATED.
struct TargetFile {
  std::string final_name;
  std::string part_name;
  UniqueFd file;
};
Result<TargetFile> unique_target_file(int dir, const std::string& name, bool as_user);

}  // namespace bz::dosya
