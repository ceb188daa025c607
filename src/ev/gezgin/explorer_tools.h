#pragma once
// What the explorer front reaches besides the file system: the other tools of the "gezgin"
// channel (processes, system information, remote commands, the clipboard's files, sending a file)
// and the console user's identity. Each is replaceable, so the front's tests run on fakes; the
// program's own are assembled by its composition root (ev/host).

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ev/gezgin/explorer_ops.h"
#include "ortak/json.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz::kanal {
class ChannelSession;
}

namespace bz::gezgin {

struct ExplorerTools {
  // Blocking: the result object of "surecler" ({"surecler": at most 400 entries, "toplam_mb"}),
  // or the failure text.
  std::function<Result<Json>()> surecler;
  // Blocking: ends the process; the ended program's name, or the failure text.
  std::function<Result<std::string>(std::uint32_t pid)> surec_kapat;
  // Blocking: the system information object ("bilgi"), or the failure text.
  std::function<Result<Json>()> sistem;
  // Blocking, up to about a minute: runs the "komut" request; its result object (which may hold
  // "hata") or the failure text. When `cancel_fd` becomes readable the command is ended at once.
  std::function<Result<Json>(const Json& request, int cancel_fd)> komut;
  // Blocking, on a plain thread of its own: the local paths of the files on the clipboard.
  std::function<Result<std::vector<std::string>>()> clipboard_read_files;
  // Sends the open file to the technician on the session's "dosya" channel under `name`; reports
  // progress and outcome itself.
  std::function<asio::awaitable<void>(std::shared_ptr<kanal::ChannelSession>, std::string name,
                                      UniqueFd file)>
      send_file;
  // Runs `work` on the calling thread as the console user in agent mode (directly otherwise);
  // the failure text when the identity could not be taken (`work` then did not run).
  std::function<Result<void>(const std::function<void()>& work)> as_console_user;
  // The folders of the user whose files the explorer shows (the console user in agent mode); the
  // failure text when there is no such user.
  std::function<Result<UserPlace>()> user_place;
};

}  // namespace bz::gezgin
