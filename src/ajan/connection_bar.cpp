#include "ajan/connection_bar.h"

#include <iostream>
#include <utility>

#include "ajan/agent_x_display.h"
#include "ev/mod/chat.h"
#include "ev/mod/support_status.h"
#include "ortak/process_mode.h"
#include "ortak/utf8.h"

namespace bz::ajan {
namespace {

// What one bar has shown of the chat.
struct BarChat {
  ChatSeen seen;
  std::optional<std::string> hint;
};

// Shows the technician's newest line when the history changed since the bar last looked.
void update_hint(mod::SupportSession& session, BarWindow& bar, std::string_view name,
                 BarChat& chat) {
  std::optional<std::string> line;
  {
    auto status = session.status.lock();
    line = newest_technician_line(status->sohbet, chat.seen);
  }
  if (!line) return;
  std::string hint = chat_hint(name, *line);
  if (hint == chat.hint) return;
  bar.set_hint(hint);
  chat.hint = std::move(hint);
}

}  // namespace

std::atomic<bool>& bar_disconnect_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& bar_send_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::string_view person_name(std::string_view person) {
  const std::size_t open = person.find(" (");
  return open == std::string_view::npos ? person : person.substr(0, open);
}

std::string bar_title(std::string_view name) {
  return "Brisundal Duzu · " + std::string(name) + " bilgisayarınıza bağlı";
}

std::string chat_hint(std::string_view name, std::string_view message) {
  // strip_control_chars keeps the tab, which must go too.
  std::string without_tabs;
  without_tabs.reserve(message.size());
  for (const char c : message) {
    if (c != '\t') without_tabs.push_back(c);
  }
  const std::string visible = utf8::sanitize(utf8::strip_control_chars(without_tabs));
  return std::string(name) + ": " + std::string(utf8::cut_chars(visible, BAR_HINT_CHARS));
}

std::optional<std::string> newest_technician_line(const std::vector<mod::ChatMessage>& history,
                                                  ChatSeen& seen) {
  const std::optional<mod::ChatMessage> last =
      history.empty() ? std::nullopt : std::optional(history.back());
  if (history.size() == seen.count && last == seen.last) return std::nullopt;
  seen.count = history.size();
  seen.last = last;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (!it->ben) return it->m;
  }
  return std::nullopt;
}

void run_connection_bar(std::shared_ptr<mod::SupportSession> session, std::string person,
                        const ConnectionBarDeps& deps, std::stop_token stop) {
  std::atomic<bool>& disconnect = bar_disconnect_requested();
  std::atomic<bool>& send = bar_send_requested();
  disconnect.store(false);
  const std::string name(person_name(person));
  const std::string title = bar_title(name);
  const Clock& clock = *deps.clock;

  for (int i = 0; i < BAR_ARRIVAL_STEPS; ++i) {
    const mod::Stage stage = session->stage();
    if (stage == mod::Stage::connected) break;
    if (stage == mod::Stage::ended || stop.stop_requested()) return;
    clock.sleep_for(BAR_ARRIVAL_STEP);
  }

  const auto log = [&deps](std::string line) {
    if (deps.log) deps.log(line);
  };
  // Why the last bar could not be made, as logged; "" while bars are made.
  std::string unseen_why;
  bool ending_logged = false;
  const auto make_bar = [&]() -> std::unique_ptr<BarWindow> {
    BarWindowResult made = deps.make_window(title);
    if (made) {
      if (!std::exchange(unseen_why, {}).empty()) log("bağlantı çubuğu gösteriliyor");
      return std::move(made).value();
    }
    if (made.error() != unseen_why) {
      unseen_why = made.error();
      log("bağlantı çubuğu gösterilemiyor: " + unseen_why);
    }
    return nullptr;
  };

  // When the display's sources are to be asked again while no bar can be made; at once when a
  // bar is missing for the first time since one was shown.
  Instant rediscover_at = Instant::min();
  const auto rediscover_when_due = [&] {
    if (!deps.rediscover || ending_logged) return;
    const Instant now = clock.now();
    if (now < rediscover_at) return;
    rediscover_at = now + BAR_REDISCOVERY_STEP;
    log("bağlantı çubuğu için X ekranı yeniden soruldu: " + deps.rediscover());
  };

  std::optional<std::string> desktop = deps.desktop->switch_to_input_desktop();
  std::unique_ptr<BarWindow> bar = make_bar();
  BarChat chat;
  // Since when no bar could be shown; unset while a bar exists.
  bool unseen = false;
  Instant unseen_since{};
  for (;;) {
    if (bar) bar->dispatch_events();
    if (disconnect.exchange(false)) session->request_stop();
    if (bar && !bar->alive()) bar.reset();
    if (!bar) {
      rediscover_when_due();
      bar = make_bar();
      chat = {};
    }
    if (bar) {
      rediscover_at = Instant::min();
      if (send.exchange(false)) {
        // The whole text: a line longer than a chat line may be is refused and stays in the
        // field, never sent cut short.
        if (mod::send_chat_message(*session, bar->edit_text())) bar->clear_edit();
      }
      update_hint(*session, *bar, name, chat);
      unseen = false;
    } else {
      const Instant now = clock.now();
      if (!unseen) unseen_since = now;
      unseen = true;
      // The connection must not go on without the person at the computer seeing it.
      if (now - unseen_since > BAR_UNSEEN_LIMIT) {
        session->request_stop();
        if (!std::exchange(ending_logged, true)) {
          log("bağlantı çubuğu 5 sn'den uzun gösterilemedi, bağlantı bitiriliyor (" + unseen_why +
              ")");
        }
      }
    }
    if (session->stage() == mod::Stage::ended || stop.stop_requested()) break;
    const std::optional<std::string> current = deps.desktop->input_desktop_name();
    if (!current || (desktop && *current == *desktop)) {
      if (bar) bar->raise();
    } else {
      bar.reset();
      desktop = deps.desktop->switch_to_input_desktop();
      bar = make_bar();
      chat = {};
    }
    clock.sleep_for(BAR_PASS);
  }
  bar.reset();
}

void connection_bar_thread(std::stop_token stop, std::shared_ptr<mod::SupportSession> session,
                           std::string person) {
  const std::unique_ptr<masaustu::InputDesktop> desktop = masaustu::system_input_desktop();
  const auto log = [](std::string_view line) { std::cerr << "ajan: " << line << std::endl; };
  ConnectionBarDeps deps{create_bar_window, desktop.get(), &program_clock(), log};
  if (agent_mode()) deps.rediscover = take_agent_x_display;
  run_connection_bar(std::move(session), std::move(person), deps, std::move(stop));
}

}  // namespace bz::ajan
