// The X11 clipboard of this process on $DISPLAY.

#include "ev/pano/clipboard.h"
#include "ev/pano/clipboard_x11.h"

namespace bz::pano {

Clipboard& application_clipboard() {
  // Never destroyed: what this program put on the clipboard stays there while the process lives,
  // and threads still reading it at exit find it intact.
  static Clipboard* const clipboard = new X11Clipboard();
  return *clipboard;
}

}  // namespace bz::pano
