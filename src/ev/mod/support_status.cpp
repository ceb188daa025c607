#include "ev/mod/support_status.h"

#include <ostream>
#include <utility>

#include "ortak/json_writer.h"
#include "ortak/utf8.h"

namespace bz::mod {

SupportStatus clone_status(const SupportStatus& status) { return status; }

SupportStatus fresh_status(const SupportStatus& current, bool device_request_mode) {
  SupportStatus fresh;
  fresh.asama = Stage::preparing;
  fresh.katilimsiz = device_request_mode;
  fresh.gezgin_izinli = device_request_mode;
  fresh.onceki_ileti = current.onceki_ileti;
  fresh.onceki_gunluk = current.onceki_gunluk;
  return fresh;
}

void write_chat_field(JsonObjectWriter& writer, const std::vector<ChatMessage>& chat) {
  std::string array = "[";
  for (std::size_t i = 0; i < chat.size(); ++i) {
    if (i) array += ',';
    JsonObjectWriter line;
    line.boolean("ben", chat[i].ben).text("m", chat[i].m);
    array += std::move(line).finish();
  }
  array += ']';
  writer.raw("sohbet", array);
}

std::string_view stage_word(Stage stage) {
  switch (stage) {
    case Stage::none: return "";
    case Stage::preparing: return "hazirlaniyor";
    case Stage::waiting: return "bekliyor";
    case Stage::approval: return "onay";
    case Stage::connecting: return "baglaniyor";
    case Stage::connected: return "bagli";
    case Stage::ended: return "bitti";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, Stage stage) {
  return out << '"' << stage_word(stage) << '"';
}

bool technician_joining_or_joined(const SupportStatus& status) {
  return status.asama == Stage::connecting || status.asama == Stage::connected;
}

bool technician_engaged(const SupportStatus& status) {
  return status.asama == Stage::approval || technician_joining_or_joined(status);
}

std::string status_json(const SupportStatus& s) {
  JsonObjectWriter w;
  w.text("asama", stage_word(s.asama))
      .text("kimlik", s.kimlik)
      .text("parola", s.parola)
      .text("baglanan_ad", s.baglanan_ad)
      .text("baglanan_eposta", s.baglanan_eposta)
      .integer("kalan_sn", s.kalan_sn)
      .text("ileti", s.ileti)
      .unsigned_integer("giden_pano", s.giden_pano)
      .unsigned_integer("giden_imlec", s.giden_imlec)
      .unsigned_integer("kare", s.kare)
      .unsigned_integer("pano_degisim", s.pano_degisim)
      .unsigned_integer("pano_okunamadi", s.pano_okunamadi)
      .unsigned_integer("pano_sira", s.pano_sira)
      .texts("dosyalar", s.dosyalar)
      .text("dosya_klasoru", s.dosya_klasoru)
      .unsigned_integer("bit_kbps", s.bit_kbps)
      .float32("cevirme_ms", s.cevirme_ms)
      .float32("kodlama_ms", s.kodlama_ms);
  write_chat_field(w, s.sohbet);
  w.text("gonderim", s.gonderim)
      .boolean("gonderim_bitti", s.gonderim_bitti)
      .boolean("katilimsiz", s.katilimsiz)
      .text("masaustu", s.masaustu)
      .texts("baglanti_gunlugu", s.baglanti_gunlugu)
      .text("onceki_ileti", s.onceki_ileti)
      .texts("onceki_gunluk", s.onceki_gunluk)
      .text("ses", s.ses)
      .unsigned_integer("ses_paket", s.ses_paket)
      .float32("ses_tepe", s.ses_tepe)
      .boolean("ses_surec_disi", s.ses_surec_disi)
      .boolean("gezgin_soru", s.gezgin_soru)
      .boolean("gezgin_izinli", s.gezgin_izinli)
      .text("gezgin_son", s.gezgin_son)
      .boolean("karartma", s.karartma)
      .boolean("kayit", s.kayit)
      .boolean("mikrofon", s.mikrofon)
      .unsigned_integer("mikrofon_paket", s.mikrofon_paket)
      .text("mikrofon_hata", s.mikrofon_hata)
      .boolean("cizim", s.cizim)
      .boolean("giris_kapali", s.giris_kapali)
      .boolean("pano_kapali", s.pano_kapali)
      .text("davet_ad", s.davet_ad)
      .text("davet_eposta", s.davet_eposta)
      .text("davet_hata", s.davet_hata);
  return std::move(w).finish();
}

void push_chat_history(SupportStatus& status, bool ben, std::string_view text) {
  status.sohbet.push_back({ben, std::string(utf8::cut_chars(text, MAX_CHAT_CHARS))});
  // The oldest lines go, so the history never holds more than MAX_CHAT_LINES.
  while (status.sohbet.size() > MAX_CHAT_LINES) status.sohbet.erase(status.sohbet.begin());
}

}  // namespace bz::mod
