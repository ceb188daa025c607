#pragma once
// `file_channel_receiver`: serves one "dosya" channel of the technician. While it runs the channel
// is the session's file channel, through which the host's own file sends go; the technician's
// answers to those ("ver_…") go to the session as they arrive. Uploads ("bas", chunks, "son",
// "iptal") run one message at a time through the receive state machine on the blocking pool,
// each reply sent before the next message is read; an upload into a folder the technician chose
// in the explorer needs the user's file-access grant and a valid path. When the channel ends an
// unfinished upload is deleted and the session's slot is emptied, if it still holds this channel.

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ev/dosya/file_receive.h"
#include "ev/kanal/channel_session.h"
#include "ev/kanal/data_channel.h"

namespace bz::dosya {

inline constexpr std::string_view TEXT_NO_FILE_ACCESS =
    "Karşıdaki kişi dosyalarına erişime izin vermedi.";
inline constexpr std::string_view TEXT_BAD_FOLDER = "Geçersiz klasör yolu.";

// A folder the technician named, as `validate_drive_path` accepts it.
struct ChosenFolder {
  std::string shown;            // the normalised path, as the explorer writes it
  std::filesystem::path local;  // the folder on this computer
};

struct FileChannelTools {
  // Where uploads go and under which identity their file work runs.
  ReceiveContext receive;
  // `validate_drive_path`; null refuses every chosen folder.
  std::function<std::optional<ChosenFolder>(std::string_view)> validate_drive_path;
};

// `uploaded` is the connection's tally of completed uploads; null gives the channel its own.
asio::awaitable<void> file_channel_receiver(std::shared_ptr<kanal::DataChannel> channel,
                                            std::shared_ptr<kanal::ChannelSession> session,
                                            FileChannelTools tools,
                                            std::shared_ptr<UploadTally> uploaded = nullptr);

}  // namespace bz::dosya
