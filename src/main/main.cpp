#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bz_build_config.h"
#include "ev/guncelle/version_probe.h"
#include "main/role/program_path.h"
#include "main/startup.h"
#include "ortak/memory.h"

int main(int argc, char** argv) {
  // The updater's trial start of a new executable asks only for the version.
  bz::guncelle::answer_version_probe(bz::build::VERSION);
  bz::start_without_thread_caches(argv);
  bz::tune_allocator();
  const std::vector<std::string> args(argv, argv + argc);
  const int code = bz::app::run_startup(args, bz::app::program_file_name());
  // A support session's task and its blocking work may still be running on the run time's
  // threads (the user quit during a session). Static destructors and the libraries' exit
  // clean-up (OpenSSL's among them) must not run under them, so the process ends here.
  std::fflush(nullptr);
  std::_Exit(code);
}
