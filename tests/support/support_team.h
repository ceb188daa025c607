#pragma once
// Teams of the local support server: an account's owner adds people by e-mail with the groups of
// computers each may see ("*" = all, new groups included), and every connection to an enrolled
// computer is logged for the owner's and the connecting person's "Bağlantı kaydı".
//
// Not thread-safe: SupportServer calls every member under its own mutex.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/support_types.h"

namespace bz::testing {

class TeamBook final {
 public:
  static constexpr std::size_t MAX_MEMBERS = 10;
  static constexpr std::size_t MAX_LOG = 1000;
  static constexpr std::size_t LOG_SHOWN = 100;

  struct Member {
    std::string eposta;
    Json gruplar;  // "*" or an array of group names
  };

  // The members of the owner's team, in the order they were added.
  const std::vector<Member>& members(std::string_view owner) const;
  // The owners whose teams the person belongs to.
  std::vector<std::string> teams_of(std::string_view eposta) const;
  // Whether the member may see the owner's computer in group `grup`.
  bool may_see(std::string_view eposta, std::string_view owner, std::string_view grup) const;
  // The groups a member sees of the owner's computers ("*" or an array); nothing for no member.
  std::optional<Json> groups_of(std::string_view eposta, std::string_view owner) const;

  // "/ekip/ekle" and "/ekip/guncelle" {eposta, gruplar}: `adding` tells which.
  SupportReply put_member(std::string_view owner, const Json& body, bool adding);
  SupportReply remove_member(std::string_view owner, const Json& body);  // /ekip/cikar
  SupportReply leave(std::string_view eposta, const Json& body);         // /ekip/ayril

  // The connection log. `sahip` owns the computer, `eposta`/`kim` connected.
  std::int64_t log_connection(std::string_view sahip, std::string_view eposta,
                              std::string_view kim, std::string_view bilgisayar,
                              std::int64_t zaman);
  void end_connection(std::int64_t no, std::string_view durum, std::int64_t bitis);
  void set_note(std::int64_t no, std::string_view note);
  // "/ekip/gecmis" for the account: its own connections and those to its computers, newest
  // first, at most LOG_SHOWN.
  Json history_for(std::string_view eposta) const;
  // Connections started since `since` (unix seconds), for the administration's summary.
  std::size_t connections_since(std::int64_t since) const;

 private:
  struct LogEntry {
    std::int64_t no = 0;
    std::string sahip, eposta, kim, bilgisayar, durum, not_;
    std::int64_t zaman = 0;
    std::int64_t bitis = 0;  // 0 while it lasts
  };
  LogEntry* entry(std::int64_t no);

  std::map<std::string, std::vector<Member>, std::less<>> teams_;  // by owner e-mail
  std::vector<LogEntry> log_;                                       // oldest first
  std::int64_t next_no_ = 1;
};

}  // namespace bz::testing
