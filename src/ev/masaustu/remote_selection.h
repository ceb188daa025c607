#pragma once
// The session's face for the clipboard: the compositor's selection, read and written through the
// session.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/masaustu/desktop_session.h"
#include "ortak/result.h"

namespace bz::masaustu {

// What the compositor's clipboard (its selection) holds, as the session last heard of it.
struct SelectionOffer {
  std::uint32_t changes = 0;            // owner changes seen, this session's own writes included
  std::vector<std::string> mime_types;  // what the owner offers
  bool ours = false;                    // this session put it there
};

// A session without a clipboard (the desktop portal's) keeps the answers below.
class RemoteSelection : public virtual DesktopSession {
 public:
  // enable_clipboard() first (once is enough); from then on the session reads its bus on a
  // thread of its own, so owner changes are counted and other programs' requests for what this
  // session put on the clipboard are answered at once.
  virtual Result<void> enable_clipboard() { return fail("Pano bu oturumda kullanılamıyor."); }
  virtual SelectionOffer selection() { return {}; }
  // The owner's content in that MIME type: at most max_bytes, none when the owner does not
  // answer within `limit` or the session is over.
  virtual std::optional<std::string> read_selection(const std::string&, std::size_t,
                                                    std::chrono::milliseconds) {
    return std::nullopt;
  }
  // Puts the content (MIME type, bytes) on the clipboard; the owner-change count after it.
  virtual Result<std::uint32_t> set_selection(std::vector<std::pair<std::string, std::string>>) {
    return fail("Pano bu oturumda kullanılamıyor.");
  }
};

// The running session's clipboard, or that of a new one.
using RemoteSelectionSource = std::function<Result<std::shared_ptr<RemoteSelection>>()>;

}  // namespace bz::masaustu
