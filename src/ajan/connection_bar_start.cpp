#include "ajan/connection_bar_start.h"

#include "ajan/connection_bar.h"
#include "ortak/detached_thread.h"

namespace bz::ajan {

void start_connection_bar(const std::string& person,
                          const std::shared_ptr<mod::SupportSession>& session) {
  start_detached_thread("Bağlantı çubuğu iş parçacığı", connection_bar_thread, session, person);
}

}  // namespace bz::ajan
