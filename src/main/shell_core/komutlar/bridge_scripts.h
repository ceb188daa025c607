#pragma once
// The two scripts of the invoke bridge that the shell places into every window.
//
// The channel script runs in an isolated world of the top document only, where the page's own
// scripts cannot reach it: it holds the web channel to the program and reports the document's
// origin with every call, as that world sees it. The page script runs in the main world of every
// frame and gives the page `window.__bz.invoke(name, args)`, which returns a promise; a frame of
// the same origin borrows the top document's function, a frame of another origin cannot reach it.
// The two talk through DOM events on the top document with JSON texts only.

#include <string>
#include <string_view>

namespace bz::app {

// The isolated world's part, to be appended to the web channel's own client script
// (qwebchannel.js). The program's object is registered as "bz".
extern const std::string_view BRIDGE_CHANNEL_SCRIPT;

// The main world's part.
extern const std::string_view BRIDGE_PAGE_SCRIPT;

}  // namespace bz::app
