// The desktop's default application for a MIME type, through GIO (shared-mime-info and the
// mimeapps.list files): the type is given, never guessed from the file's content. Kept apart from
// the Qt files because GIO's headers and Qt's keywords clash.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "main/shell_qt/desktop_open.h"

namespace bz::app {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace

bool open_with_default_for_type(const std::filesystem::path& document, std::string_view mime_type) {
  const std::string type(mime_type);
  GPtr<GAppInfo> app(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!app) return false;
  GPtr<GFile> file(g_file_new_for_path(document.c_str()));
  GList files{};
  files.data = file.get();
  GError* error = nullptr;
  const gboolean started = g_app_info_launch(app.get(), &files, nullptr, &error);
  if (error) g_error_free(error);
  return started;
}

}  // namespace bz::app
