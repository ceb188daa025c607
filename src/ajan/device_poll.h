#pragma once

namespace bz::ajan {

// The device long-poll: keeps this enrolled computer online on the support server and starts a
// host session for each connection request. Runs on a thread of its own, never returns and has
// no stop signal. `vurire` is true in the agent. (The windowed application's variant, which also
// takes the shell's handle, is declared with the shell.)
[[noreturn]] void device_poll_loop(bool vurire);

}  // namespace bz::ajan
