#include "main/shell_core/build_ca_trust.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace bz::app {
namespace {

struct Free {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

Owned<X509> from_der(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return Owned<X509>(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}

}  // namespace

bool chain_trusted_by_ca(std::span<const std::string> der_chain, std::string_view ca_pem,
                         std::string_view host) {
  if (ca_pem.empty() || der_chain.empty() || host.empty()) return false;
  Owned<BIO> bio(BIO_new_mem_buf(ca_pem.data(), static_cast<int>(ca_pem.size())));
  if (!bio) return false;
  Owned<X509> ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  Owned<X509_STORE> store(X509_STORE_new());
  if (!ca || !store || X509_STORE_add_cert(store.get(), ca.get()) != 1) return false;

  Owned<X509> leaf = from_der(der_chain.front());
  Owned<STACK_OF(X509)> intermediates(sk_X509_new_null());
  if (!leaf || !intermediates) return false;
  for (std::size_t i = 1; i < der_chain.size(); ++i) {
    Owned<X509> cert = from_der(der_chain[i]);
    if (!cert || !sk_X509_push(intermediates.get(), cert.get())) return false;
    cert.release();  // now owned by the stack
  }

  Owned<X509_STORE_CTX> context(X509_STORE_CTX_new());
  if (!context ||
      X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
    return false;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  const std::string name(host);
  // An IP address is checked against the certificate's IP entries, a name against its DNS ones.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1 &&
      X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1)
    return false;
  return X509_verify_cert(context.get()) == 1;
}

}  // namespace bz::app
