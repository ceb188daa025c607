// The web-view shell is not in this build yet.

#include "main/shell.h"
#include "vurire/not_built.h"

namespace bz::app {

int run_windowed_application(std::span<const std::string>) {
  vurire::exit_not_built("pencereli uygulama");
}

}  // namespace bz::app
