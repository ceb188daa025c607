#include <string>
#include <vector>

#include "main/program_path.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return bz::app::run_startup(args, bz::app::program_file_name());
}
