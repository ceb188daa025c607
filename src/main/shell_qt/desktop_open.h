#pragma once
// Showing folders and files in the desktop's file manager, and opening documents with the
// application the desktop associates with their type.

#include <filesystem>
#include <string_view>

namespace bz::app {

// Asks the file manager (org.freedesktop.FileManager1 on the session bus) to show `path`: the
// folder itself, or with `select` the folder that holds it with it selected. Without a file
// manager on the bus the folder (for `select`, the one that holds the item) opens with the
// desktop's application for folders. Not awaited: false only when nothing could be asked.
// Window thread (it uses the application's D-Bus connection).
bool file_manager_show(const std::filesystem::path& path, bool select);

// Opens `document` with the default application of `mime_type`, whatever the file's content
// looks like. Not awaited: false when there is no such application or it could not be started.
// Any thread.
bool open_with_default_for_type(const std::filesystem::path& document, std::string_view mime_type);

}  // namespace bz::app
