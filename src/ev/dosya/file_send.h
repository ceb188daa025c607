#pragma once
// `send_file_to_technician`: gives one file of this computer to the connected technician over the
// session's "dosya" channel: "ver" offers it, the technician's "ver_hazir" lets the bytes go in
// 64 KiB binary frames (never more than about 1 MiB queued in the channel), "ver_son" carries the
// SHA-256 and the technician's "ver_tamam" ends it. One send at a time per session; progress and
// outcome are reported to the session, which shows them to the host user.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ev/kanal/channel_session.h"
#include "ortak/json.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz::dosya {

inline constexpr std::size_t SEND_CHUNK_BYTES = 65536;
// The sender waits while more than this is queued in the channel or unacknowledged by the peer.
inline constexpr std::uint64_t SEND_BUFFER_LIMIT = kanal::SEND_WINDOW_BYTES;
inline constexpr std::chrono::seconds OFFER_ANSWER_LIMIT{15};
inline constexpr std::size_t MAX_ANSWER_TEXT_CHARS = 200;

inline constexpr std::string_view TEXT_SEND_RUNNING = kanal::TEXT_SEND_RUNNING;
inline constexpr std::string_view TEXT_NO_CONNECTION = "Bağlantı yok.";
inline constexpr std::string_view TEXT_READ_FAILED = "Dosya okunamadı.";
inline constexpr std::string_view TEXT_ONLY_FILES = "Yalnız dosya gönderilebilir.";
inline constexpr std::string_view TEXT_CONNECTION_BROKE = "Bağlantı koptu.";
inline constexpr std::string_view TEXT_CONNECTION_ENDED = "Bağlantı kesildi; dosya gönderilemedi.";
inline constexpr std::string_view TEXT_FILE_CHANGED = "Dosya gönderilirken değişti; yeniden deneyin.";
inline constexpr std::string_view TEXT_NO_ANSWER = "Karşı taraf yanıt vermedi.";
inline constexpr std::string_view TEXT_NOT_RECEIVED = "Karşı taraf dosyayı alamadı.";

// How a send ended, for a caller that decides whether to try again later.
enum class SendEnd : std::uint8_t {
  SENT,
  BUSY,           // another send still ran (TEXT_SEND_RUNNING); nothing was started
  NOT_CONNECTED,  // no technician connected at that moment (TEXT_NO_CONNECTION)
  FAILED,         // any other failure: trying the same file again will not help
};

struct SendOutcome {
  // The success text ("✓ <saved name> gönderildi — …") or the failure text.
  Result<std::string> text = std::string();
  SendEnd end = SendEnd::SENT;

  // The failure may pass: the technician may be reconnecting or the other send may end.
  bool retryable() const { return end == SendEnd::BUSY || end == SendEnd::NOT_CONNECTED; }
};

// `file` is open for reading and is closed when the send ends, whatever its outcome. The text is
// also the session's final word on the send (its "gonderim"), except for BUSY, which leaves the
// running send's word alone.
asio::awaitable<SendOutcome> send_file(std::shared_ptr<kanal::ChannelSession> session,
                                       std::string name, UniqueFd file, bool print_job);

// send_file's text.
asio::awaitable<Result<std::string>> send_file_to_technician(
    std::shared_ptr<kanal::ChannelSession> session, std::string name, UniqueFd file,
    bool print_job);

// `await_file_answer`: the technician's answer about file `id` as the session passes it on
// (answers about other ids are dropped), or the failure text: its "ver_hata", no answer within
// `limit`, or the session ending meanwhile.
asio::awaitable<Result<Json>> await_file_answer(std::shared_ptr<kanal::ChannelSession> session,
                                                std::string id, std::chrono::seconds limit);

// "v" and a fresh random 64-bit number as 16 lower-case hexadecimal digits.
std::string new_send_id();

}  // namespace bz::dosya
