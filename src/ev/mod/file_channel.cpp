#include "ev/mod/file_channel.h"

#include <functional>
#include <utility>

#include "ortak/json.h"
#include "ortak/locked.h"
#include "ortak/runtime.h"

namespace bz::mod {
namespace {

using ReceiveState = Locked<dosya::FileReceiveState>;

// A "ver_…" answer of the technician: a JSON text whose "t" is longer than 3 bytes and starts so.
bool is_file_answer(const Json& message) {
  if (!message.is_object()) return false;
  const auto t = message.find("t");
  return t != message.end() && t->is_string() && t->get_ref<const std::string&>().size() > 3 &&
         t->get_ref<const std::string&>().starts_with("ver_");
}

struct Gate {
  std::optional<Json> refusal;               // a reply that ends the message here
  std::optional<std::filesystem::path> target;  // the chosen folder it goes into
};

// The checks of a "bas" that names a folder; a "bas" without "klasor" passes unchanged.
Gate check_chosen_folder(const Json& message, SupportSession& session,
                         const FileChannelTools& tools) {
  Gate gate;
  const auto t = message.find("t");
  if (t == message.end() || *t != "bas" || !message.contains("klasor")) return gate;
  const std::string id = dosya::message_id(message);
  if (session.explorer_permission.load() != EXPLORER_GRANTED) {
    gate.refusal = dosya::file_error_reply(id, TEXT_NO_FILE_ACCESS);
    return gate;
  }
  const std::string raw = json_text(message, "klasor");
  std::optional<ChosenFolder> folder;
  if (tools.validate_drive_path) folder = tools.validate_drive_path(raw);
  if (!folder) {
    gate.refusal = dosya::file_error_reply(id, TEXT_BAD_FOLDER);
    return gate;
  }
  session.status.lock()->gezgin_son = folder->shown + " klasörüne dosya yüklüyor";
  gate.target = std::move(folder->local);
  return gate;
}

}  // namespace

void record_saved_file(SupportSession& session, std::string name) {
  auto status = session.status.lock();
  auto& names = status->dosyalar;
  names.push_back(std::move(name));
  if (names.size() > MAX_SAVED_NAMES) {
    names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(MAX_SAVED_NAMES));
  }
}

namespace {

// What the receiver does with one event before any file work.
struct Sorted {
  std::optional<Json> refusal;  // answer this and go on
  bool done = false;            // nothing more to do for it
  std::function<std::optional<dosya::ReceiveOutcome>()> work;  // the file work, for the pool
};

Sorted sort_event(ChannelEvent event, SupportSession& session, const FileChannelTools& tools,
                  const std::shared_ptr<ReceiveState>& state) {
  Sorted sorted;
  const bool text = event.kind == ChannelEvent::Kind::TEXT;
  std::optional<std::filesystem::path> target;
  if (text) {
    auto parsed = parse_json(event.data);
    if (parsed && is_file_answer(*parsed)) {
      *session.file_answer.lock() = std::move(*parsed);
      sorted.done = true;
      return sorted;
    }
    if (parsed) {
      Gate gate = check_chosen_folder(*parsed, session, tools);
      if (gate.refusal) {
        sorted.refusal = std::move(gate.refusal);
        return sorted;
      }
      target = std::move(gate.target);
    }
  }
  sorted.work = [state, text, payload = std::move(event.data), target = std::move(target),
                 context = tools.receive]() -> std::optional<dosya::ReceiveOutcome> {
    try {
      return dosya::handle_file_channel_message(*state->lock(), text, payload, target, context);
    } catch (const std::exception&) {
      return std::nullopt;  // the blocking work itself failed: no reply
    }
  };
  return sorted;
}

// The reply to send for a handled message, after the status has the saved name.
std::optional<std::string> reply_text(SupportSession& session,
                                      std::optional<dosya::ReceiveOutcome> handled) {
  if (!handled || !handled->reply) return std::nullopt;
  if (handled->saved_name) record_saved_file(session, std::move(*handled->saved_name));
  return dump_json(*handled->reply);
}

void leave_slot(SupportSession& session, const std::shared_ptr<DataChannel>& channel) {
  // A newer connection's channel may have taken the slot meanwhile; that one stays.
  auto slot = session.file_channel.lock();
  if (*slot == channel) slot->reset();
}

}  // namespace

asio::awaitable<void> file_channel_receiver(std::shared_ptr<DataChannel> channel,
                                            std::shared_ptr<SupportSession> session,
                                            FileChannelTools tools,
                                            std::shared_ptr<dosya::UploadTally> uploaded) {
  // Shared with the blocking work, which may outlive an abandoned wait.
  auto state = std::make_shared<ReceiveState>();
  if (uploaded) state->lock()->accepted_bytes = std::move(uploaded);
  *session->file_channel.lock() = channel;
  for (;;) {
    ChannelEvent event = co_await channel->next_event();
    if (event.kind == ChannelEvent::Kind::CLOSED) break;
    Sorted sorted = sort_event(std::move(event), *session, tools, state);
    if (sorted.done) continue;
    std::optional<std::string> reply;
    if (sorted.refusal) {
      reply = dump_json(*sorted.refusal);
    } else {
      auto work = std::move(sorted.work);
      reply = reply_text(*session, co_await run_blocking(std::move(work)));
    }
    if (reply) (void)co_await channel->send_text(std::move(*reply));
  }
  auto end = [state] { dosya::abort_file_receive(*state->lock()); };
  co_await run_blocking(std::move(end));
  leave_slot(*session, channel);
}

ChannelRoutes::ChannelTask file_channel_route(FileChannelTools tools) {
  return [tools = std::move(tools)](std::shared_ptr<DataChannel> channel,
                                    std::shared_ptr<PeerLinkState> link) -> asio::awaitable<void> {
    co_await file_channel_receiver(std::move(channel), link->session, tools, link->uploaded_bytes);
  };
}

}  // namespace bz::mod
