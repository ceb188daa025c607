#pragma once
// `file_channel_receiver`: serves one "dosya" channel of the technician. While it runs the channel
// is the session's `file_channel`, through which the host's own file sends go; the technician's
// answers to those ("ver_…") go into the session's `file_answer`. Uploads ("bas", chunks, "son",
// "iptal") run one message at a time through the receive state machine on the blocking pool,
// each reply sent before the next message is read; an upload into a folder the technician chose
// in the explorer needs the user's file-access grant and a valid path. When the channel ends an
// unfinished upload is deleted and the slot is emptied, if it still holds this channel.

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ev/dosya/file_receive.h"
#include "ev/mod/peer_connection.h"
#include "ev/mod/peer_events.h"
#include "ev/mod/support_session.h"

namespace bz::mod {

inline constexpr std::string_view TEXT_NO_FILE_ACCESS =
    "Karşıdaki kişi dosyalarına erişime izin vermedi.";
inline constexpr std::string_view TEXT_BAD_FOLDER = "Geçersiz klasör yolu.";
// Names kept in "dosyalar".
inline constexpr std::size_t MAX_SAVED_NAMES = 10;

// A folder the technician named, as `validate_drive_path` accepts it.
struct ChosenFolder {
  std::string shown;            // the normalised path, as the explorer writes it
  std::filesystem::path local;  // the folder on this computer
};

struct FileChannelTools {
  // Where uploads go and under which identity their file work runs.
  dosya::ReceiveContext receive;
  // `validate_drive_path`; null refuses every chosen folder.
  std::function<std::optional<ChosenFolder>(std::string_view)> validate_drive_path;
};

// `uploaded` is the connection's tally of completed uploads; null gives the channel its own.
asio::awaitable<void> file_channel_receiver(std::shared_ptr<DataChannel> channel,
                                            std::shared_ptr<SupportSession> session,
                                            FileChannelTools tools,
                                            std::shared_ptr<dosya::UploadTally> uploaded = nullptr);

// The "dosya" route of the peer event handler.
ChannelRoutes::ChannelTask file_channel_route(FileChannelTools tools);

// Appends a saved file's name to "dosyalar", keeping the last MAX_SAVED_NAMES.
void record_saved_file(SupportSession& session, std::string name);

}  // namespace bz::mod
