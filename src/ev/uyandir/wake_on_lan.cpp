#include "ev/uyandir/wake_on_lan.h"

#include <utility>

#include "ortak/detached_thread.h"

namespace bz::uyandir {

void wake_on_lan_thread(Json order) { send_wake_packets(order); }

void start_wake_on_lan(Json order) {
  start_detached_thread("Wake-on-LAN i\u015f par\u00e7ac\u0131\u011f\u0131", wake_on_lan_thread,
                        std::move(order));
}

}  // namespace bz::uyandir
