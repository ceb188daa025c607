#pragma once
// The program's virtual PDF printer: a CUPS queue whose device is one fixed job file in the print
// folder. Whatever a user prints there arrives in that file as PDF; the print-job forwarder of
// an unattended session takes it from there to the technician.
//
// The queue writes through a CUPS backend of the program's own (print_backend_main.cpp), which
// the installation puts into CUPS's backend folder, root's own with no rights for anyone else, so
// that cupsd runs it as root: the job file is written by root and the print folder stays
// writable by root alone. CUPS's configuration is left as it is (its file device, off by
// default, is not needed). A PDF is passed through unchanged; other document types are turned
// into PDF by CUPS's own filters first.
//
// All calls block (they run CUPS's tools); keep them off the run time's threads.

#include <filesystem>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::yazici {

// The name users see in print dialogs (the queue's description).
inline constexpr std::string_view PRINTER_NAME = "Brisundal Yaz\u0131c\u0131";
// CUPS refuses blanks (and / \ ? ' " #) in queue names; UTF-8 letters are allowed.
inline constexpr std::string_view QUEUE_NAME = "Brisundal_Yaz\u0131c\u0131";

inline constexpr std::string_view TEXT_PATH_UNUSABLE =
    "yazd\u0131rma klas\u00f6r\u00fcn\u00fcn yolu bo\u015fluk ya da \u00f6zel karakter "
    "i\u00e7eriyor";
inline constexpr std::string_view TEXT_BACKEND_MISSING =
    "CUPS yaz\u0131c\u0131 arka ucu kurulu de\u011fil (kurulum yeniden \u00e7al\u0131\u015ft\u0131r\u0131lmal\u0131).";
inline constexpr std::string_view TEXT_NO_CUPS = "CUPS kurulu de\u011fil.";
inline constexpr std::string_view TEXT_BACKEND_NOT_WRITTEN =
    "CUPS yaz\u0131c\u0131 arka ucu yaz\u0131lamad\u0131.";
inline constexpr std::string_view TEXT_NOT_ADDED = "Yaz\u0131c\u0131 eklenemedi.";
inline constexpr std::string_view TEXT_NOT_REMOVED =
    "Yaz\u0131c\u0131 kald\u0131r\u0131lamad\u0131.";

// print_folder() / "is.pdf": the queue's device; each new job replaces it.
std::filesystem::path print_job_file();

// The scheduler the tools talk to: a socket path or host:port, or empty for CUPS's default.
// Process-wide; for tests and test tools, which run a private cupsd. Thread-safe.
void set_cups_server(std::string server);

// CUPS's backend folder, /usr/lib/cups/backend unless a test names a private one (the backend
// folder of its own scheduler's ServerBin). Process-wide; thread-safe.
void set_cups_backend_folder(std::filesystem::path folder);
std::filesystem::path cups_backend_folder();
// cups_backend_folder() / "brisundal".
std::filesystem::path printer_backend_path();

// The installation's part: puts the backend program in CUPS's backend folder (written aside,
// made root's own with mode 0700, renamed over an older one). Needs root. TEXT_NO_CUPS when the
// folder does not exist, TEXT_BACKEND_NOT_WRITTEN when the backend cannot be put there.
Result<void> install_printer_backend();
// After the program was replaced (the service's self-update): the installed backend is replaced
// by this build's when its bytes differ. True when it was replaced; a missing backend stays
// missing, as the installation decides whether there is one.
Result<bool> renew_printer_backend();
// The removal's part: deletes the backend program (an absent one is no failure).
void remove_printer_backend();

// True when the queue exists in the scheduler; false when it does not or CUPS cannot be asked.
bool printer_exists();

// The set-up, once per service start: nothing when the queue exists; otherwise the print folder
// is secured (root only) and the queue added on the backend the installation put in place. The failure's text, or success once the queue
// exists.
Result<void> set_up_virtual_printer();

// Thread body for the service: renew_printer_backend, then set_up_virtual_printer; a failure of
// either written to standard error as "yazıcı: " and the text. Not retried before the next
// service start.
void install_virtual_printer();

// Deletes the queue (and any jobs still waiting in it). Leaves the print folder to the caller.
Result<void> remove_virtual_printer();

}  // namespace bz::yazici
