#include "main/shell_core/komutlar/command_access.h"

#include <algorithm>

namespace bz::app {
namespace {

constexpr std::string_view MAIN = "main";
constexpr std::string_view REMOTE = "uzak-*";

CommandAccessTable make_table() {
  CommandAccessTable table;
  for (std::string_view name : {"bildir",
                                "cihaz_adi",
                                "cihaz_birak",
                                "cihaz_durum",
                                "cihaz_erisim",
                                "cihaz_kaydol",
                                "csv_kaydet",
                                "davet_var",
                                "destek_al",
                                "destek_bitir",
                                "destek_dosya_gonder",
                                "destek_durum",
                                "destek_gezgin_izin",
                                "destek_izinler",
                                "destek_onay",
                                "destek_sohbet",
                                "vurire_durum",
                                "vurire_kaldir",
                                "vurire_kur",
                                "tarayicida_baglan",
                                "uzak_ac",
                                "yardim_durum",
                                "yardim_iptal",
                                "yardim_iste"})
    table.push_back({name, {MAIN}});
  for (std::string_view name :
       {"alinan_metin", "alinan_parca", "kayit_bas", "kayit_bitir", "kayit_klasoru_ac",
        "kayit_parca", "pano_dosya_parca", "pano_dosya_var", "pano_dosya_yaz",
        "pano_dosyalari_hazirla", "pano_oku", "pano_yaz", "uzak_kapat", "yazdir_ac"})
    table.push_back({name, {REMOTE}});
  table.push_back({"dosya_klasoru_ac", {REMOTE, MAIN}});
  for (std::string_view name :
       {SHELL_CALL_VERSION, SHELL_CALL_SET_FOCUS, SHELL_CALL_SHOW, SHELL_CALL_UNMINIMIZE})
    table.push_back({name, {MAIN}});
  std::sort(table.begin(), table.end(),
            [](const CommandGrant& a, const CommandGrant& b) { return a.name < b.name; });
  return table;
}

}  // namespace

const CommandAccessTable& command_access_table() {
  static const CommandAccessTable table = make_table();
  return table;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one back-track point per "*": linear enough for short labels.
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> check_grant(const CommandAccessTable& table, std::string_view name,
                                       std::string_view window_label, bool own_origin) {
  const auto entry = std::lower_bound(
      table.begin(), table.end(), name,
      [](const CommandGrant& grant, std::string_view n) { return grant.name < n; });
  bool allowed = false;
  if (entry != table.end() && entry->name == name && own_origin) {
    allowed =
        std::any_of(entry->windows.begin(), entry->windows.end(),
                    [&](std::string_view pattern) { return label_matches(pattern, window_label); });
  }
  if (allowed) return std::nullopt;
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace bz::app
