#pragma once
// The host side of the technician's "gezgin" channel. One task per channel reads the requests
// (file explorer, clipboard files, downloads, processes, system information, commands) one after
// another; before serving anything it makes sure the user of this computer has granted access to
// their files, asking through the session and waiting up to 120 s for the answer, which wakes it.
// Each request gets one reply carrying its "id" (cut to 40 characters): the result with the
// request's "t", or {"t":"hata","ileti"}; downloads and commands go on in tasks of their own, so
// their transfer or reply can come after the replies to later requests. Every reply waits for
// room in the channel's send window, and the front awaits each before it reads the next request,
// so a technician who reads nothing holds the front instead of filling the host with replies; a
// reply that could not go within kanal::PIECE_DRAIN_LIMIT, whole or part way, is ended with
// {"t":"hata","id","ileti"} (TEXT_REPLY_GIVEN_UP). What the technician did is reported to the
// session as one line (its "gezgin_son").
//
// Threads: the front runs on the run time; the file-system, process and system work runs on the
// blocking pool, the clipboard's file list on a plain thread of its own.

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string_view>

#include "ev/gezgin/explorer_commands.h"
#include "ev/gezgin/explorer_requests.h"
#include "ev/gezgin/explorer_tools.h"
#include "ev/kanal/channel_session.h"
#include "ev/kanal/data_channel.h"
#include "ev/kanal/whole_message.h"
#include "ortak/clock.h"
#include "ortak/json.h"

namespace bz::gezgin {

inline constexpr std::chrono::seconds PERMISSION_WAIT{120};
// How long a download waits for the previous send to end before it is refused.
inline constexpr std::chrono::seconds SEND_FINISH_WAIT{3};

inline constexpr std::string_view TEXT_PERMISSION_REFUSED =
    "Karşıdaki kişi dosyalarına erişime izin vermedi.";
inline constexpr std::string_view TEXT_COMMAND_ATTENDED =
    "Komut satırı yalnız Bilgisayarlarım bağlantısında kullanılabilir.";
inline constexpr std::string_view TEXT_BAD_FILE_PATH = "Geçersiz dosya yolu.";
inline constexpr std::string_view TEXT_FILE_OPEN_BROKE = "Dosya açılamadı.";
inline constexpr std::string_view TEXT_SEND_RUNNING = kanal::TEXT_SEND_RUNNING;
inline constexpr std::string_view TEXT_COMMAND_BROKE = "Komut çalıştırılamadı.";
// Ends a reply that the host gave up after kanal::PIECE_DRAIN_LIMIT (it or its pieces would not
// go: the technician's side took too little of what was sent before).
inline constexpr std::string_view TEXT_REPLY_GIVEN_UP =
    "Yanıt 60 sn içinde gönderilemedi (bağlantı çok yavaş); yeniden isteyin.";
static_assert(kanal::PIECE_DRAIN_LIMIT == std::chrono::seconds(60), "the text names the limit");

// Serves one "gezgin" channel until it closes or its events end; then the commands it started
// are ended. `running_commands` counts the connection's commands (null: this channel's own).
asio::awaitable<void> explorer_request_front(std::shared_ptr<kanal::DataChannel> channel,
                                             std::shared_ptr<kanal::ChannelSession> session,
                                             std::shared_ptr<const ExplorerTools> tools,
                                             const Clock& clock = program_clock(),
                                             std::shared_ptr<CommandCount> running_commands = nullptr);

// Runs `send_file` for one download and drops its outcome.
asio::awaitable<void> file_send_task(std::shared_ptr<kanal::ChannelSession> session, std::string name,
                                     UniqueFd file, std::shared_ptr<const ExplorerTools> tools);

// Runs one "komut" request on a thread of its own and answers it through `replies` (the channel's
// one sender): the result object with "t":"komut" and "id", or {"t":"hata","id","ileti"}. `place`
// is held until the command has ended and its reply has gone or been given up. The command is
// ended when `cancel` becomes readable.
asio::awaitable<void> remote_command_reply(std::shared_ptr<kanal::WholeTextSender> replies,
                                           std::string id, Json request,
                                           std::shared_ptr<const ExplorerTools> tools,
                                           std::shared_ptr<const UniqueFd> cancel,
                                           CommandGroup::Place place);

}  // namespace bz::gezgin
