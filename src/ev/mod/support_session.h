#pragma once
// The shared object of one host support session and the process-wide slots that hold the latest
// one. A session is shared (std::shared_ptr) by the session task, its channel tasks, the workers,
// the command bridge, the agent's connection bar and status loop; it lives as long as any holder.
//
// Every slot below is guarded by its own lock. Lock order: a SessionSlot's lock, then `status`,
// then `chat_outbox`; never the other way round, and never across a co_await. Flags are single
// atomic bytes used without a lock; where a transition matters, make it with one exchange or
// compare-exchange.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/cekirdek/h264_encoder.h"
#include "ev/dosya/file_line.h"
#include "ev/kanal/channel_session.h"
#include "ev/kanal/control_session.h"
#include "ev/mod/support_status.h"
#include "ortak/json.h"
#include "ortak/locked.h"
#include "ortak/wake_list.h"

namespace bz::mod {

using kanal::DataChannel;

// `approval_answer`
inline constexpr std::uint8_t APPROVAL_NONE = 0;
inline constexpr std::uint8_t APPROVAL_YES = 1;
inline constexpr std::uint8_t APPROVAL_NO = 2;

// `explorer_permission`
inline constexpr std::uint8_t EXPLORER_NOT_ASKED = 0;
inline constexpr std::uint8_t EXPLORER_ASKED = 1;
inline constexpr std::uint8_t EXPLORER_GRANTED = 2;
inline constexpr std::uint8_t EXPLORER_REFUSED = 3;

// `lock_after_session`
using kanal::LOCK_ALWAYS;
using kanal::LOCK_AUTOMATIC;
using kanal::LOCK_NEVER;

struct SessionOptions {
  bool ask_approval = true;
  bool long_lived_id = false;
};

// The session is also what its data channels see of it (kanal::ChannelSession, implemented in
// session_channels.cpp on the fields below).
class SupportSession final : public kanal::ChannelSession {
 public:
  explicit SupportSession(SessionOptions options)
      : ask_approval(options.ask_approval ? 1 : 0), long_lived_id(options.long_lived_id ? 1 : 0) {}
  SupportSession(const SupportSession&) = delete;
  SupportSession& operator=(const SupportSession&) = delete;

  // Asks the session to stop (never undone) and wakes the channels and sends waiting on it.
  void request_stop();
  // The session has written its end ("bitti"): wakes the channels, sends and threads waiting on it.
  void announce_end();
  // Blocks the calling thread until the session has ended ("bitti"), at most `limit`; woken by
  // announce_end. Whether it has ended.
  bool wait_for_end(std::chrono::milliseconds limit);
  // The host user's answer about file access; wakes the channels waiting for it.
  void answer_file_access(bool granted);
  // Where the session stands now (what the agent and its connection bar look at).
  Stage stage();

  bool connected() override;
  bool over() override;
  bool unattended() override;
  bool file_access_granted() override;
  asio::awaitable<bool> await_file_access(Duration limit, const Clock& clock) override;
  dosya::FileLine& file_line() override { return file_line_; }
  void explorer_activity(std::string line) override;
  void file_saved(std::string name, std::string folder) override;

  // Chat lines typed here, waiting for the connected loop to send them.
  Locked<std::vector<std::string>> chat_outbox;
  // The file list the technician last put on this computer's clipboard.
  Locked<std::optional<std::vector<std::filesystem::path>>> received_clipboard_files;
  // The running flag of the blanking window while blanking is on; null otherwise.
  Locked<std::shared_ptr<std::atomic<bool>>> blanking_handle;
  Locked<SupportStatus> status;
  // The newest "pano_dosya" notice not yet sent.
  Locked<std::optional<Json>> clipboard_outbox;
  // The engine of the last connection's encoder, for the next connection; closed at the end.
  const std::shared_ptr<cekirdek::EncoderKeeper> encoders = cekirdek::make_encoder_keeper();

  std::atomic<std::uint8_t> stop_requested{0};  // never cleared once set
  std::atomic<std::uint8_t> unknown_person{0};  // never cleared; written before stop_requested
  std::atomic<std::uint8_t> ask_approval;
  std::atomic<std::uint8_t> approval_answer{APPROVAL_NONE};
  std::atomic<std::uint8_t> long_lived_id;
  std::atomic<std::uint8_t> explorer_permission{EXPLORER_NOT_ASKED};
  std::atomic<std::uint8_t> print_forwarder_started{0};
  std::atomic<std::uint8_t> input_disabled{0};
  std::atomic<std::uint8_t> clipboard_disabled{0};
  std::atomic<std::uint8_t> invitation_tried{0};
  std::atomic<std::uint8_t> lock_after_session{LOCK_AUTOMATIC};
  // Clipboard watchers (one per connection) that have taken their starting point; a copy made
  // after the count moved is a change the newest one sends.
  std::atomic<std::uint32_t> clipboard_watchers_started{0};

 private:
  // Threads waiting for the end (wait_for_end); taken before `status`.
  std::mutex end_mutex_;
  std::condition_variable end_announced_;
  // The channels waiting for the answer about file access (or for the stop).
  WakeList file_access_waits_;
  // The host's sends to the technician: their channel, answers and progress (written into
  // `status`); its waiters are woken by the stop and the end too.
  dosya::FileLine file_line_{[this](std::string text, bool ended) {
    auto s = status.lock();
    s->gonderim = std::move(text);
    s->gonderim_bitti = ended;
  }};
};

// Names kept in "dosyalar".
inline constexpr std::size_t MAX_SAVED_NAMES = 10;

// A lock-guarded reference to the latest session of the process. Empty until the first session
// starts; nothing empties it afterwards.
class SessionSlot final {
 public:
  SessionSlot() = default;
  SessionSlot(const SessionSlot&) = delete;
  SessionSlot& operator=(const SessionSlot&) = delete;

  std::shared_ptr<SupportSession> get() const {
    std::lock_guard lock(mutex_);
    return session_;
  }

  // Stores `next` and returns the session it replaces (null when there was none).
  std::shared_ptr<SupportSession> replace(std::shared_ptr<SupportSession> next) {
    std::lock_guard lock(mutex_);
    return std::exchange(session_, std::move(next));
  }

  // Runs fn(std::shared_ptr<SupportSession>&) under the slot's lock, for check-then-replace
  // decisions and for work that must see the slot unchanged. fn may take the session's own locks
  // (slot before status) but must not block or touch this slot again.
  template <typename Fn>
  decltype(auto) with_lock(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(session_);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<SupportSession> session_;
};

// The windowed application's slot.
SessionSlot& session_slot();
// The agent process's slot.
SessionSlot& agent_session_slot();

}  // namespace bz::mod
