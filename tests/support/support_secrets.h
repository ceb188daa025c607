#pragma once
// Random identifiers and secrets of the local support server, all drawn from OpenSSL's CSPRNG.
// A CSPRNG that cannot deliver is a broken invariant (fatal), not a reply.

#include <string>
#include <string_view>

namespace bz::testing {

// Nine decimal digits without a leading zero, uniformly drawn.
std::string random_session_id();

// Six characters of [a-z0-9]: the alphabet that the technician's password field keeps.
std::string random_session_password();

// 32 random bytes as 64 lower-case hex digits: a host or technician session key.
std::string random_key();

// Six decimal digits (leading zeros allowed): a code "mailed" to an account.
std::string random_mail_code();

// 16 characters of [A-Za-z0-9_-]: the form that a "Davet_" file name carries.
std::string random_invite_code();

// SHA-256 of the text as raw bytes. Keys and tokens are kept only as digests, so a lookup's
// timing says nothing about the secret and a memory dump does not hold them.
std::string secret_digest(std::string_view secret);

// Equality that takes the same time wherever the texts differ.
bool equal_secrets(std::string_view a, std::string_view b);

}  // namespace bz::testing
