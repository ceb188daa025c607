#pragma once
// File work on behalf of the technician, done as the person signed in at the console when the
// program is the agent (a root process): the operation runs on the calling thread under the
// user's file identity (user_file_identity.h), so the user's own rights apply and what it
// creates belongs to the user. Outside the agent, or when the caller asks for no switch, the
// operation simply runs.
//
// The operation runs entirely on the calling thread (a blocking-pool thread) and must not wait
// for other tasks; operations of different requests may run as the user on several threads at
// once.

#include <concepts>
#include <string>
#include <type_traits>

#include "ortak/console_session.h"
#include "ortak/process_mode.h"
#include "ortak/result.h"
#include "ortak/user_file_identity.h"

namespace bz {

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};
}  // namespace detail

// Runs op as the given user. op returns a Result; the identity switch failing gives
// IDENTITY_SWITCH_FAILED_TEXT and op does not run.
template <class Op>
  requires detail::IsResult<std::invoke_result_t<Op&>>::value
std::invoke_result_t<Op&> as_user(const ConsoleUser& user, Op&& op) {
  const auto identity = UserFileIdentity::enter(user);
  if (!identity) return fail(std::string(IDENTITY_SWITCH_FAILED_TEXT));
  return op();
}

// impersonate false, or not the agent: op() as it is. Otherwise op runs as the console user;
// nobody signed in at the console gives NO_CONSOLE_USER_TEXT and op does not run.
template <class Op>
  requires detail::IsResult<std::invoke_result_t<Op&>>::value
std::invoke_result_t<Op&> as_console_user(bool impersonate, Op&& op) {
  if (!impersonate || !agent_mode()) return op();
  const auto user = console_user();
  if (!user) return fail(std::string(NO_CONSOLE_USER_TEXT));
  return as_user(*user, op);
}

template <class Op>
  requires detail::IsResult<std::invoke_result_t<Op&>>::value
std::invoke_result_t<Op&> as_console_user(Op&& op) {
  return as_console_user(true, op);
}

}  // namespace bz
