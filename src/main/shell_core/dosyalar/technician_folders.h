#pragma once
// Where the technician's own files go.

#include <filesystem>

namespace bz::app {

// Session recordings: the user's Videos folder joined with "Brisundal Duzu" when that Videos
// folder exists, else the folder of received files (incoming_folder_or_temp). Not created here.
std::filesystem::path recordings_folder();

}  // namespace bz::app
