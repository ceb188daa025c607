#include "ajan/connection_bar_start.h"

namespace bz::ajan {

// The connection bar is not in this build yet: an unattended session runs without it.
void start_connection_bar(const std::string&, const std::shared_ptr<mod::SupportSession>&) {}

}  // namespace bz::ajan
