#pragma once
// The "dosya" line of one session: the channel the host's own sends go through (the newest one
// opened, until it ends), the technician's answers to those sends, the one send at a time with
// what the host user reads of it, and the news that wakes whoever waits on any of these. The
// session owns one and hands it out through ChannelSession::file_line(); the session's stop and
// end wake its waiters.
//
// Threads: any thread of the run time; no call blocks.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ev/kanal/data_channel.h"
#include "ortak/json.h"
#include "ortak/locked.h"
#include "ortak/one_permit_signal.h"
#include "ortak/wake_list.h"

namespace bz::dosya {

class FileLine final {
 public:
  // Writes what the host user reads of the running send: its text, and whether the send ended.
  using Report = std::function<void(std::string text, bool ended)>;
  explicit FileLine(Report report) : report_(std::move(report)) {}
  FileLine(const FileLine&) = delete;
  FileLine& operator=(const FileLine&) = delete;

  void channel_opened(std::shared_ptr<kanal::DataChannel> channel);
  // Empties the slot when it still holds `channel` (a newer connection's channel stays).
  void channel_ended(const std::shared_ptr<kanal::DataChannel>& channel);
  std::shared_ptr<kanal::DataChannel> current_channel();

  // The technician's newest "ver_…" answer, kept until taken; a newer one replaces it.
  void answer_arrived(Json answer);
  std::optional<Json> take_answer();
  bool answer_waiting();

  // The returned signal is woken by every answer that arrives, by the end of every send and by
  // the session's stop. Take it before looking at what is awaited, then wait on it: news given
  // between the look and the wait still wakes (see ortak/wake_list.h).
  std::shared_ptr<OnePermitSignal> news() { return waits_.join(); }
  // The session's stop or end: nobody will answer any more.
  void wake_all() { waits_.wake_all(); }

  // A send to the technician: false when one already runs (one at a time per session).
  bool begin_send();
  bool send_running() const { return send_running_.load(); }
  // The running send names its file ("<name> gönderiliyor…"), then tells how far it is.
  void send_started(std::string_view file_name);
  void send_progress(std::string text);
  // The send ends with this outcome text; the next one may start.
  void end_send(std::string outcome);

 private:
  Report report_;
  Locked<std::shared_ptr<kanal::DataChannel>> channel_;
  Locked<std::optional<Json>> answer_;
  std::atomic<bool> send_running_{false};
  WakeList waits_;
};

}  // namespace bz::dosya
