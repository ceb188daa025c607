// Enrols this computer the way the installation modes do, into the machine's data folder
// (machine_mode), for the agent's end-to-end test: bz-machine-enrol TOKEN NAME. Prints the
// device's ID; exit code 1 with the failure text on standard error.

#include <iostream>
#include <string>

#include "ev/cihaz/enrolment.h"
#include "ortak/process_mode.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bz-machine-enrol TOKEN NAME\n";
    return 2;
  }
  bz::set_machine_mode();
  const auto enrolled = bz::cihaz::register_device(argv[1], argv[2], std::nullopt);
  if (!enrolled) {
    std::cerr << enrolled.error() << "\n";
    return 1;
  }
  std::cout << enrolled->kimlik << "\n";
  return 0;
}
