// Makes a folder read-only for the calling process alone: a mount namespace of its own, the tree
// made private, then a read-only bind of the folder over itself. Meant for a forked child of a
// test, so that the parent and the rest of the machine keep the folder writable. Returns false
// when the kernel refuses any step (no privilege for mount namespaces).
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

namespace bz::test {

inline bool make_read_only_here(const std::filesystem::path& folder) {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace bz::test
