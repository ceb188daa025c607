#include "ev/mod/support_session.h"

namespace bz::mod {

SessionSlot& session_slot() {
  static SessionSlot slot;
  return slot;
}

SessionSlot& agent_session_slot() {
  static SessionSlot slot;
  return slot;
}

}  // namespace bz::mod
