#include "ev/host/explorer_wiring.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ev/dosya/file_send.h"
#include "ev/gezgin/explorer_front.h"
#include "ev/host/desktop_backend.h"
#include "ev/komut/remote_command.h"
#include "ev/sistem/system_info.h"
#include "ev/surec/process_list.h"
#include "ortak/as_console_user.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz::host {
namespace {

Result<void> work_as_console_user(const std::function<void()>& work) {
  return as_console_user(true, [&]() -> Result<void> {
    work();
    return {};
  });
}

// The agent shows the console user's folders; the windowed application its own user's.
Result<gezgin::UserPlace> user_place() {
  if (!agent_mode()) return gezgin::own_user_place();
  const std::optional<ConsoleUser> user = console_user();
  if (!user) return fail(std::string(NO_CONSOLE_USER_TEXT));
  return gezgin::user_place_of(user->home);
}

Result<Json> processes() {
  Result<std::vector<surec::ProcessEntry>> listed = surec::list_processes();
  if (!listed) return fail(listed.error());
  return surec::processes_reply(std::move(*listed));
}

asio::awaitable<void> send_download(std::shared_ptr<kanal::ChannelSession> session, std::string name,
                                    UniqueFd file) {
  auto send =
      dosya::send_file_to_technician(std::move(session), std::move(name), std::move(file), false);
  // The sender writes its outcome into "gonderim" and tells the technician on "dosya".
  (void)co_await std::move(send);
}

// The files copied on this computer; a clipboard without a file list gives none.
Result<std::vector<std::string>> clipboard_files() {
  std::vector<std::string> paths;
  if (auto files = desktop_clipboard().read_files()) {
    for (const std::filesystem::path& file : *files) paths.push_back(file.native());
  }
  return paths;
}

}  // namespace

gezgin::ExplorerTools program_explorer_tools() {
  return gezgin::ExplorerTools{
      .surecler = processes,
      .surec_kapat = surec::kill_process,
      .sistem = [] { return sistem::collect_system_info(); },
      .komut = [](const Json& request, int cancel_fd) {
        return komut::run_remote_command(request, cancel_fd);
      },
      .clipboard_read_files = clipboard_files,
      .send_file = send_download,
      .as_console_user = work_as_console_user,
      .user_place = user_place,
  };
}

}  // namespace bz::host
