#pragma once
// What a data channel's server may know of the session it serves and say to it, and nothing
// more: whether the session is connected or over, the host user's answer about file access
// (awaited: the answer wakes the waiting channel), the "dosya" line through which the host's own
// sends go (its channel, the technician's answers, the one send at a time, each awaited without
// polling), and the reports the
// host user sees (what the technician does in the explorer, files saved, a send's progress).
// The session implements it once; the channels' tests can give a fake.
//
// Threads: any thread of the run time; no call blocks, and none may be made holding a lock of
// the session.

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ev/kanal/data_channel.h"
#include "ortak/clock.h"
#include "ortak/json.h"
#include "ortak/one_permit_signal.h"

namespace bz::dosya {
class FileLine;
}

namespace bz::kanal {

// The refusal of a send while another one still runs (see dosya::FileLine::begin_send).
inline constexpr std::string_view TEXT_SEND_RUNNING =
    "Önceki dosya hâlâ gönderiliyor; bitince yeniden deneyin.";

class ChannelSession {
 public:
  virtual ~ChannelSession() = default;

  // The session is connected to the technician now.
  virtual bool connected() = 0;
  // The session has ended or its stop was asked for: nobody will answer any more.
  virtual bool over() = 0;
  // An unattended connection (the computer's own "Bilgisayarlarım" access).
  virtual bool unattended() = 0;

  // The host user has granted access to their files.
  virtual bool file_access_granted() = 0;
  // Asks the host user (when nobody has asked yet) and waits for the answer, at most `limit` of
  // `clock`; woken by the answer or by the session's stop, never by polling. True when granted.
  // A question left unanswered is withdrawn, so the next request asks again; a refusal stays.
  virtual asio::awaitable<bool> await_file_access(Duration limit, const Clock& clock) = 0;

  // The "dosya" line the host's own sends go through: its channel, the technician's answers, the
  // one send at a time and the news of all three (ev/dosya/file_line.h). One per session.
  virtual dosya::FileLine& file_line() = 0;

  // What the technician did in the explorer, as one line.
  virtual void explorer_activity(std::string line) = 0;
  // A file the technician sent was saved under this name, in this folder (absolute).
  virtual void file_saved(std::string name, std::string folder) = 0;
};

}  // namespace bz::kanal
