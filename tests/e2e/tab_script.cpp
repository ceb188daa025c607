// Prints, as one JSON line, what the program hands a remote-view window for one tab, so that the
// tab page's tests run the program's own scripts:
//   bz-tab-script HANDLE TITLE
//   -> {"baslangic": script of a new window, "kuyruk": script for an open window}
//      or {"hata": the rejection text}

#include <iostream>

#include "main/shell_core/komutlar/command_dispatcher.h"
#include "ortak/json.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "kullanım: bz-tab-script HANDLE TITLE\n";
    return 2;
  }
  const auto request = bz::app::plan_remote_view(argv[1], argv[2]);
  const bz::Json out = request ? bz::Json{{"baslangic", request->init_script},
                                          {"kuyruk", request->queue_script}}
                               : bz::Json{{"hata", request.error()}};
  std::cout << bz::dump_json(out) << '\n';
  return 0;
}
