#pragma once
// Switches the blanking window of a session on or off and builds the "karart" reply.

#include <asio/awaitable.hpp>

#include <memory>
#include <string_view>

#include "ev/mod/host_services.h"
#include "ev/mod/support_session.h"
#include "ortak/json.h"

namespace bz::mod {

inline constexpr std::string_view TEXT_BLANKING_ONLY_UNATTENDED =
    "Ekran karartma yalnız Bilgisayarlarım bağlantısında kullanılabilir.";
inline constexpr std::string_view TEXT_BLANKING_NOT_STARTED = "Karartma başlatılamadı.";

// Every call first closes the window that runs for this session. Off: "karartma" false and
// {"acik":false,"t":"karart"}. On outside an unattended session: the refusal, "karartma"
// unchanged. On in an unattended session: starts the window on the blocking pool; {"acik":true}
// on success, {"acik":false,"hata"} with the failure's text otherwise. Keys in ascending order.
asio::awaitable<Json> set_screen_blanking(std::shared_ptr<SupportSession> session, bool on,
                                          std::shared_ptr<HostServices> services);

}  // namespace bz::mod
