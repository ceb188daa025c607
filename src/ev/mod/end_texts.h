#pragma once
// End texts of a session that more than one stage of the lifecycle can give.

#include <string_view>

namespace bz::mod {

// The user (or the technician) ended the session.
inline constexpr std::string_view TEXT_STOPPED = "Bağlantı kesildi.";
// The same, after the user said they do not know the person who connected.
inline constexpr std::string_view TEXT_STOPPED_REPORTED = "Bağlantı kesildi ve bildirildi.";
// The connection to the technician was lost.
inline constexpr std::string_view TEXT_LOST = "Bağlantı koptu.";

}  // namespace bz::mod
