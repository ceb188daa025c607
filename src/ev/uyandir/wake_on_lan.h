#pragma once
// Wake-on-LAN as the device long-poll uses it: the LAN survey for each request's "ag", and a
// wake order of a reply's "uyandir" carried out on a short-lived thread of its own.

#include "ev/uyandir/lan_survey.h"
#include "ev/uyandir/wake_order.h"
#include "ortak/json.h"

namespace bz::uyandir {

// The body of one wake order's thread: sends the order's magic packets and ends.
void wake_on_lan_thread(Json order);

// Starts wake_on_lan_thread with the order on a detached thread (about 400 ms plus the sends);
// nobody waits for it, and several may run at once. A thread that cannot be started is fatal.
void start_wake_on_lan(Json order);

}  // namespace bz::uyandir
