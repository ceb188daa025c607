#pragma once
// File work as another user on the calling thread only: the thread's file-system user and
// group ids and its supplementary groups become the user's, so the kernel checks every open,
// create, rename and delete against the user's rights (a root process loses its override of
// them too), and files are created owned by the user. Other threads keep the process's
// identity. The identity goes back when the object goes; if it cannot, the process ends at
// once rather than go on as the wrong user.
//
// The work must stay on this thread and must not wait for other tasks while the object lives.

#include <sys/types.h>

#include <optional>
#include <utility>
#include <vector>

#include "ortak/console_session.h"

namespace bz {

class UserFileIdentity final {
 public:
  // Nothing when the switch is refused (this process may not take the user's ids); the thread
  // then keeps its own identity.
  static std::optional<UserFileIdentity> enter(const ConsoleUser& user);

  UserFileIdentity(UserFileIdentity&& other) noexcept;
  UserFileIdentity& operator=(UserFileIdentity&&) = delete;
  UserFileIdentity(const UserFileIdentity&) = delete;
  UserFileIdentity& operator=(const UserFileIdentity&) = delete;
  ~UserFileIdentity();

 private:
  UserFileIdentity(uid_t uid, gid_t gid, std::vector<gid_t> groups);
  uid_t saved_uid_;
  gid_t saved_gid_;
  std::vector<gid_t> saved_groups_;
  bool active_ = true;
};

}  // namespace bz
