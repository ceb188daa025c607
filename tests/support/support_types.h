#pragma once
// What the local support server's parts share: one request as the HTTP layer hands it over, one
// reply, and the person a host sees for a connecting technician.

#include <string>

#include "ortak/json.h"

namespace bz::testing {

// The name and e-mail that the host sees for a connecting technician.
struct Person {
  std::string ad;
  std::string eposta;
};

struct SupportRequest {
  std::string path;           // e.g. "/oturum/ac"
  std::string authorization;  // the Authorization header, empty when absent
  std::string body;           // raw request body; not read for GET
  std::string method = "POST";
};

struct SupportReply {
  int status = 200;
  Json body = Json::object();
};

}  // namespace bz::testing
