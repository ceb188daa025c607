#pragma once
// What the printer's CUPS backend does with one job: the document is written into the print
// folder as the job file. cupsd runs the backend as root (its file is root's own with no rights
// for anyone else), so the folder the device names is checked before anything is written: a
// device of the program's own scheme naming the print folder, reached from "/" one folder at a
// time without following a link, every folder on the way root's own and writable by nobody else
// (a sticky folder such as /tmp aside), the print folder itself root's with no rights for others.
// Whoever may change a queue's device can thus make root write a job file only where the program
// itself keeps its print jobs.
//
// The job is written to a new file of its own beside the job file and renamed over it once it is
// whole: the forwarder never sees half a document under the job file's name.
//
// Only the C library is used here, so the backend stays a small program of its own.

#include <optional>
#include <string>
#include <string_view>

namespace bz::yazici {

// The device URI scheme, and with it the backend's file name in CUPS's backend folder.
inline constexpr std::string_view BACKEND_SCHEME = "brisundal";
// The last part of every print folder's path.
inline constexpr std::string_view PRINT_FOLDER_NAME = "Brisundal-Duzu-Yazdir";
inline constexpr std::string_view JOB_FILE_NAME = "is.pdf";

// "brisundal:" followed by the folder's path.
std::string device_uri_of(std::string_view folder);

// The folder a device URI names when it is one this backend serves: the scheme, an absolute path
// of plain characters (letters, digits, "/", ".", "_", "-") without empty, "." or ".." parts,
// ending in PRINT_FOLDER_NAME. Nothing otherwise.
std::optional<std::string> folder_of_device_uri(std::string_view uri);

// Opens the print folder as described above; the descriptor, or -1 with `why` set to the Turkish
// reason. `owner` is the user the folders must belong to (root for the product).
int open_checked_print_folder(const std::string& folder, unsigned owner, std::string& why);

// Copies everything readable from `input` into the folder's job file (written aside, then renamed
// over it). Nothing on success, else the Turkish reason; nothing is left beside the job file.
std::optional<std::string> write_job(int folder, int input);

}  // namespace bz::yazici
