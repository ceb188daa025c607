#pragma once
// Development builds talk to a local support server whose certificate comes from a CA made at
// configure time (bz::build::TRUSTED_CA_PEM); the server client trusts it, and so do the windows
// for support-server addresses. Release builds carry no such CA and trust the system's roots only.

#include <span>
#include <string>
#include <string_view>

namespace bz::app {

// Whether the certificate chain that a server presented (DER, leaf first) verifies against
// `ca_pem` alone and names `host` (a DNS name or an IP address). False for an empty CA.
bool chain_trusted_by_ca(std::span<const std::string> der_chain, std::string_view ca_pem,
                         std::string_view host);

}  // namespace bz::app
