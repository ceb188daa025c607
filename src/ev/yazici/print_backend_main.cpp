// The virtual printer's CUPS backend. cupsd runs it once per job with the job's number, user,
// title, copies and options, and the document on standard input (or as a sixth argument), the
// device in DEVICE_URI; without arguments it lists the devices it finds, which are none. Its
// messages go to standard error, where cupsd reads "ERROR:" lines into the job's state.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ev/yazici/print_backend_job.h"

namespace {

// cupsd's exit codes for backends.
constexpr int BACKEND_OK = 0;
constexpr int BACKEND_FAILED = 1;

int refuse(const std::string& why) {
  std::fprintf(stderr, "ERROR: Brisundal yaz\u0131c\u0131s\u0131: %s\n", why.c_str());
  return BACKEND_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return BACKEND_OK;  // device discovery: the queue is made by the program itself
  if (argc != 6 && argc != 7) return refuse("kullan\u0131m: i\u015f kullan\u0131c\u0131 ba\u015fl\u0131k kopya se\u00e7enekler [dosya]");
  const char* uri = std::getenv("DEVICE_URI");
  const auto folder = bz::yazici::folder_of_device_uri(uri ? uri : "");
  if (!folder) return refuse("ayg\u0131t adresi bu yaz\u0131c\u0131n\u0131n de\u011fil");
  // cupsd runs a backend as root only when its file gives no rights to anyone else.
  if (::geteuid() != 0)
    return refuse("yaz\u0131c\u0131 arka ucu root olarak \u00e7al\u0131\u015fm\u0131yor");
  std::string why;
  const int dir = bz::yazici::open_checked_print_folder(*folder, 0, why);
  if (dir < 0) return refuse(why);
  int input = STDIN_FILENO;
  if (argc == 7) {
    input = ::open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      ::close(dir);
      return refuse("belge a\u00e7\u0131lamad\u0131");
    }
  }
  const auto failed = bz::yazici::write_job(dir, input);
  ::close(dir);
  if (input != STDIN_FILENO) ::close(input);
  if (failed) return refuse(*failed);
  std::fprintf(stderr, "INFO: Belge yazd\u0131rma klas\u00f6r\u00fcne yaz\u0131ld\u0131.\n");
  return BACKEND_OK;
}
