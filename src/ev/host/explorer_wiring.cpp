#include "ev/host/explorer_wiring.h"

#include <string>
#include <vector>

#include "ev/dosya/file_send.h"
#include "ev/gezgin/explorer_front.h"
#include "ortak/process_mode.h"

namespace bz::host {
namespace {

constexpr std::string_view TEXT_NO_CONSOLE_USER = "Karşı bilgisayarda Windows oturumu açık değil.";
constexpr std::string_view TEXT_IDENTITY_REFUSED = "Kullanıcı kimliğine geçilemedi.";

// Until this build can act as the console user, the agent (root) does no file work for the user
// at all rather than doing it as root in the user's folders.
Result<void> as_console_user(const std::function<void()>& work) {
  if (agent_mode()) return fail(std::string(TEXT_IDENTITY_REFUSED));
  work();
  return {};
}

Result<gezgin::UserPlace> user_place() {
  if (agent_mode()) return fail(std::string(TEXT_NO_CONSOLE_USER));
  return gezgin::own_user_place();
}

// "indir": the explorer's open file goes to the technician; the send reports its outcome itself.
asio::awaitable<void> send_to_technician(std::shared_ptr<mod::SupportSession> session,
                                         std::string name, gezgin::OpenFile file) {
  UniqueFd fd(file.release());
  auto sending = dosya::send_file_to_technician(std::move(session), std::move(name),
                                                std::move(fd), false);
  (void)co_await std::move(sending);
}

// The tools this build does not have yet answer as a broken request would.
Result<Json> not_built() { return fail(std::string(gezgin::TEXT_REQUEST_BROKE)); }

}  // namespace

gezgin::ExplorerTools program_explorer_tools() {
  return gezgin::ExplorerTools{
      .surecler = not_built,
      .surec_kapat = [](std::uint32_t) -> Result<std::string> {
        return fail(std::string(gezgin::TEXT_REQUEST_BROKE));
      },
      .sistem = not_built,
      .komut = [](const Json&) { return not_built(); },
      // The clipboard's file list is not read in this build: it counts as empty.
      .clipboard_read_files = []() -> Result<std::vector<std::string>> {
        return std::vector<std::string>{};
      },
      .send_file = send_to_technician,
      .as_console_user = as_console_user,
      .user_place = user_place,
  };
}

}  // namespace bz::host
