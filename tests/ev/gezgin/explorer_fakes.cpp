#include "explorer_fakes.h"

#include <poll.h>
#include <unistd.h>

#include <utility>

#include "ev/mod/support_session.h"

namespace bz::gezgin::testing {

ExplorerTools fake_tools(std::shared_ptr<ToolLog> log, UserPlace user) {
  return ExplorerTools{
      .surecler = [log]() -> Result<Json> {
        if (log->processes_throw) throw std::runtime_error("liste çöktü");
        return Json{{"surecler", Json::array({Json{{"pid", 7}, {"ad", "sleep"}}})},
                    {"toplam_mb", 1}};
      },
      .surec_kapat = [log](std::uint32_t pid) -> Result<std::string> {
        std::lock_guard lock(log->mutex);
        log->killed.push_back(pid);
        if (pid == 1) return fail("Bu program kapatılamaz.");
        return std::string("uyku\x1b[2J\n");
      },
      .sistem = []() -> Result<Json> {
        return Json{{"ad", "makine"}};
      },
      .komut = [log](const Json& request, int cancel_fd) -> Result<Json> {
        if (json_text(request, "komut") == "bekle") {
          // Runs until its connection ends (at most 20 s).
          log->waiting.fetch_add(1);
          pollfd item{cancel_fd, POLLIN, 0};
          const bool ended = ::poll(&item, 1, 20'000) == 1;
          log->waiting.fetch_sub(1);
          if (ended) log->cancelled.fetch_add(1);
          return fail("durduruldu");
        }
        std::lock_guard gate(log->command_gate);
        std::lock_guard lock(log->mutex);
        log->commands.push_back(request);
        if (json_text(request, "komut") == "bozuk") throw std::runtime_error("çöktü");
        if (json_text(request, "komut") == "baslamaz") return fail("PowerShell başlatılamadı.");
        if (json_text(request, "komut") == "hatali") return Json{{"hata", "Komut boş."}};
        return log->command_result;
      },
      .clipboard_read_files = [log]() -> Result<std::vector<std::string>> {
        std::lock_guard lock(log->mutex);
        if (log->clipboard_fails) return fail("pano okunamadı");
        return log->clipboard;
      },
      .send_file = [log](std::shared_ptr<kanal::ChannelSession>, std::string name,
                         UniqueFd file) -> asio::awaitable<void> {
        std::string content;
        char buffer[4096];
        for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) > 0;)
          content.append(buffer, n);
        std::lock_guard lock(log->mutex);
        log->sent_names.push_back(std::move(name));
        log->sent_contents.push_back(std::move(content));
        co_return;
      },
      .as_console_user = [log](const std::function<void()>& work) -> Result<void> {
        if (log->identity_refused) return fail("Kullanıcı kimliğine geçilemedi.");
        work();
        return {};
      },
      .user_place = [user]() -> Result<UserPlace> { return user; },
  };
}

}  // namespace bz::gezgin::testing
