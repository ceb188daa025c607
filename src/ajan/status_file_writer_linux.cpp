#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "ajan/agent_status.h"
#include "ajan/status_file_writer.h"
#include "ortak/fd_io.h"
#include "ortak/unique_fd.h"

namespace bz::ajan {
namespace {

// The kernel's form of a POSIX access list ("system.posix_acl_access"): a version word, then
// entries of tag, permissions and id, little-endian, sorted by tag.
constexpr std::uint32_t ACL_VERSION = 2;
constexpr std::uint16_t TAG_USER_OBJ = 0x01, TAG_USER = 0x02, TAG_GROUP_OBJ = 0x04,
                        TAG_MASK = 0x10, TAG_OTHER = 0x20;
constexpr std::uint32_t NO_ID = 0xFFFFFFFFu;

void put(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Owner rw-, `reader` r--, group ---, others ---.
std::vector<unsigned char> read_for(uid_t reader) {
  std::vector<unsigned char> acl;
  put(acl, ACL_VERSION, 4);
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    put(acl, tag, 2);
    put(acl, perm, 2);
    put(acl, id, 4);
  };
  entry(TAG_USER_OBJ, 6, NO_ID);
  entry(TAG_USER, 4, reader);
  entry(TAG_GROUP_OBJ, 0, NO_ID);
  entry(TAG_MASK, 4, NO_ID);
  entry(TAG_OTHER, 0, NO_ID);
  return acl;
}

}  // namespace

bool write_status_file(const std::filesystem::path& folder, std::string_view content,
                       std::optional<uid_t> reader) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return false;
  const std::string temporary(AGENT_STATUS_TEMPORARY);
  const std::string name(AGENT_STATUS_FILE);
  // A fresh file each pass: its rights are set before the first byte of the record is in it.
  ::unlinkat(dir.get(), temporary.c_str(), 0);
  UniqueFd fd(::openat(dir.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  if (reader && *reader != ::geteuid()) {
    const auto acl = read_for(*reader);
    // Without access lists the file stays root's alone: the help key is not handed to everyone.
    ::fsetxattr(fd.get(), "system.posix_acl_access", acl.data(), acl.size(), 0);
  }
  if (!write_all(fd.get(), content)) {
    fd.reset();
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return false;
  }
  fd.reset();
  return ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) == 0;
}

}  // namespace bz::ajan
