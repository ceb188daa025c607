#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ev/guncelle/executable_swap.h"
#include "ortak/fd_io.h"
#include "ortak/unique_fd.h"

namespace bz::guncelle {
namespace {

std::string system_text(int error) { return std::strerror(error); }

void sync_folder(const std::filesystem::path& file) {
  UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace

ExecutableFiles executable_files(const std::filesystem::path& executable) {
  return {executable, std::filesystem::path(executable.string() + ".yeni"),
          std::filesystem::path(executable.string() + ".eski")};
}

Result<void> replaceable_by_this_user(const ExecutableFiles& files) {
  const auto owned_and_private = [](const std::filesystem::path& path, bool folder) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  if (!owned_and_private(files.current, false) ||
      !owned_and_private(files.current.parent_path(), true))
    return fail("program bu kullanıcının klasöründe değil; güncellemeyi hizmet yapar");
  return {};
}

Result<std::string> write_fresh_and_read_back(const std::filesystem::path& fresh,
                                              std::string_view bytes, std::size_t limit) {
  ::unlink(fresh.c_str());
  {
    UniqueFd out(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
    if (out.get() < 0) return fail("yeni dosya açılamadı: " + system_text(errno));
    // The mode is fixed whatever the process's umask.
    if (::fchmod(out.get(), 0755) != 0) return fail("yeni dosyanın izni ayarlanamadı");
    if (!write_all(out.get(), bytes)) return fail("yeni dosya yazılamadı: " + system_text(errno));
    if (::fsync(out.get()) != 0) return fail("yeni dosya diske yazılamadı: " + system_text(errno));
  }
  UniqueFd in(::open(fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return fail("yeni dosya geri okunamadı: " + system_text(errno));
  std::string back;
  char buffer[65536];
  while (back.size() < limit) {
    const ssize_t n = ::read(in.get(), buffer, std::min(sizeof buffer, limit - back.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("yeni dosya geri okunamadı: " + system_text(errno));
    if (n == 0) break;
    back.append(buffer, static_cast<std::size_t>(n));
  }
  return back;
}

Result<void> swap_in(const ExecutableFiles& files) {
  ::unlink(files.previous.c_str());
  // A second name keeps the old file without a moment in which `current` is missing.
  if (::link(files.current.c_str(), files.previous.c_str()) != 0)
    return fail("eski program kenara alınamadı: " + system_text(errno));
  if (::rename(files.fresh.c_str(), files.current.c_str()) != 0) {
    const int error = errno;
    ::unlink(files.previous.c_str());
    ::unlink(files.fresh.c_str());
    return fail("yeni program yerine konamadı: " + system_text(error));
  }
  sync_folder(files.current);
  return {};
}

Result<void> roll_back(const ExecutableFiles& files) {
  if (::rename(files.previous.c_str(), files.current.c_str()) != 0)
    return fail("eski program geri konamadı: " + system_text(errno));
  sync_folder(files.current);
  return {};
}

void remove_previous_executable(const ExecutableFiles& files) { ::unlink(files.previous.c_str()); }

}  // namespace bz::guncelle
