#include "ev/dosya/file_channel.h"

#include <functional>
#include <utility>

#include "ev/dosya/file_line.h"
#include "ortak/json.h"
#include "ortak/locked.h"
#include "ortak/runtime.h"

namespace bz::dosya {
namespace {

using kanal::ChannelEvent;
using kanal::ChannelSession;
using kanal::DataChannel;
using ReceiveState = Locked<FileReceiveState>;

// A "ver_…" answer of the technician: a JSON text whose "t" is longer than 3 bytes and starts so.
bool is_file_answer(const Json& message) {
  if (!message.is_object()) return false;
  const auto t = message.find("t");
  return t != message.end() && t->is_string() && t->get_ref<const std::string&>().size() > 3 &&
         t->get_ref<const std::string&>().starts_with("ver_");
}

struct Gate {
  std::optional<Json> refusal;                  // a reply that ends the message here
  std::optional<std::filesystem::path> target;  // the chosen folder it goes into
};

// The checks of a "bas" that names a folder; a "bas" without "klasor" passes unchanged.
Gate check_chosen_folder(const Json& message, ChannelSession& session,
                         const FileChannelTools& tools) {
  Gate gate;
  const auto t = message.find("t");
  if (t == message.end() || *t != "bas" || !message.contains("klasor")) return gate;
  const std::string id = message_id(message);
  if (!session.file_access_granted()) {
    gate.refusal = file_error_reply(id, TEXT_NO_FILE_ACCESS);
    return gate;
  }
  const std::string raw = json_text(message, "klasor");
  std::optional<ChosenFolder> folder;
  if (tools.validate_drive_path) folder = tools.validate_drive_path(raw);
  if (!folder) {
    gate.refusal = file_error_reply(id, TEXT_BAD_FOLDER);
    return gate;
  }
  session.explorer_activity(folder->shown + " klasörüne dosya yüklüyor");
  gate.target = std::move(folder->local);
  return gate;
}

// What the receiver does with one event before any file work.
struct Sorted {
  std::optional<Json> refusal;  // answer this and go on
  bool done = false;            // nothing more to do for it
  std::function<std::optional<ReceiveOutcome>()> work;  // the file work, for the pool
};

// A text is parsed here once; the file work gets the parsed message (a text that is no JSON
// gets no work and no reply).
Sorted sort_event(ChannelEvent event, ChannelSession& session, const FileChannelTools& tools,
                  const std::shared_ptr<ReceiveState>& state) {
  Sorted sorted;
  if (event.kind != ChannelEvent::Kind::TEXT) {
    sorted.work = [state, chunk = std::move(event.data)]() -> std::optional<ReceiveOutcome> {
      try {
        const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
        auto error = write_file_chunk(*state->lock(), std::span(data, chunk.size()));
        if (!error) return ReceiveOutcome{};
        return ReceiveOutcome{std::move(*error), std::nullopt, {}};
      } catch (const std::exception&) {
        return std::nullopt;  // the blocking work itself failed: no reply
      }
    };
    return sorted;
  }
  Result<Json> parsed = parse_json(event.data);
  if (!parsed) {
    sorted.done = true;
    return sorted;
  }
  if (is_file_answer(*parsed)) {
    session.file_line().answer_arrived(std::move(*parsed));
    sorted.done = true;
    return sorted;
  }
  Gate gate = check_chosen_folder(*parsed, session, tools);
  if (gate.refusal) {
    sorted.refusal = std::move(gate.refusal);
    return sorted;
  }
  sorted.work = [state, message = std::move(*parsed), target = std::move(gate.target),
                 context = tools.receive]() -> std::optional<ReceiveOutcome> {
    try {
      return handle_file_receive_message(*state->lock(), message, target, context);
    } catch (const std::exception&) {
      return std::nullopt;  // the blocking work itself failed: no reply
    }
  };
  return sorted;
}

// The reply to send for a handled message, after the session has the saved name.
std::optional<std::string> reply_text(ChannelSession& session,
                                      std::optional<ReceiveOutcome> handled) {
  if (!handled || !handled->reply) return std::nullopt;
  if (handled->saved_name) {
    // The technician's row names the folder the file really went to (there is not always a
    // Downloads folder), as the host's own message does.
    std::string folder = handled->saved_path.parent_path().lexically_normal().string();
    (*handled->reply)["klasor"] = folder;
    session.file_saved(std::move(*handled->saved_name), std::move(folder));
  }
  return dump_json(*handled->reply);
}

}  // namespace

asio::awaitable<void> file_channel_receiver(std::shared_ptr<DataChannel> channel,
                                            std::shared_ptr<ChannelSession> session,
                                            FileChannelTools tools,
                                            std::shared_ptr<UploadTally> uploaded) {
  // Shared with the blocking work, which may outlive an abandoned wait.
  auto state = std::make_shared<ReceiveState>();
  if (uploaded) state->lock()->accepted_bytes = std::move(uploaded);
  session->file_line().channel_opened(channel);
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
  auto end = [state] { abort_file_receive(*state->lock()); };
  co_await run_blocking(std::move(end));
  // A newer connection's channel may have taken the slot meanwhile; that one stays.
  session->file_line().channel_ended(channel);
}

}  // namespace bz::dosya
