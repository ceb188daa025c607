#pragma once
// The public state of one host support session, as the pages and the agent's status file see it.
// The member order is the order of the keys in its JSON form.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace bz {
class JsonObjectWriter;
}

namespace bz::mod {

// The session's stage ("asama"); a record just created has none (the empty text on the wire).
enum class Stage : std::uint8_t { none, preparing, waiting, approval, connecting, connected, ended };

// The wire word of a stage, written only into the status record's JSON form.
std::string_view stage_word(Stage stage);
std::ostream& operator<<(std::ostream& out, Stage stage);  // the wire word, for test failures

inline constexpr std::size_t MAX_CHAT_CHARS = 2000;  // Unicode scalar values per line
inline constexpr std::size_t MAX_CHAT_LINES = 200;

struct ChatMessage {
  bool ben = false;  // written on this computer
  std::string m;

  bool operator==(const ChatMessage&) const = default;
};

struct SupportStatus {
  Stage asama = Stage::none;
  std::string kimlik;
  std::string parola;
  std::string baglanan_ad;
  std::string baglanan_eposta;
  std::int64_t kalan_sn = 0;
  std::string ileti;
  std::uint32_t giden_pano = 0;
  std::uint32_t giden_imlec = 0;
  std::uint32_t kare = 0;
  std::uint32_t pano_degisim = 0;
  std::uint32_t pano_okunamadi = 0;
  std::uint32_t pano_sira = 0;
  std::vector<std::string> dosyalar;
  // The folder the last of them went to: the Downloads folder is not always there.
  std::string dosya_klasoru;
  std::uint32_t bit_kbps = 0;
  float cevirme_ms = 0;
  float kodlama_ms = 0;
  std::vector<ChatMessage> sohbet;
  std::string gonderim;
  bool gonderim_bitti = false;
  bool katilimsiz = false;
  std::string masaustu;
  std::vector<std::string> baglanti_gunlugu;
  std::string onceki_ileti;
  std::vector<std::string> onceki_gunluk;
  std::string ses;
  std::uint32_t ses_paket = 0;
  float ses_tepe = 0;
  bool ses_surec_disi = false;
  bool gezgin_soru = false;
  bool gezgin_izinli = false;
  std::string gezgin_son;
  bool karartma = false;
  bool kayit = false;
  bool mikrofon = false;
  std::uint32_t mikrofon_paket = 0;
  std::string mikrofon_hata;
  bool cizim = false;
  bool giris_kapali = false;
  bool pano_kapali = false;
  std::string davet_ad;
  std::string davet_eposta;
  std::string davet_hata;
};

// A technician is connecting or connected ("baglaniyor", "bagli").
bool technician_joining_or_joined(const SupportStatus& status);
// The session is taken up by a technician: the user is asked to approve one ("onay"), or one is
// connecting or connected.
bool technician_engaged(const SupportStatus& status);

// A deep copy, taken by readers while they hold the status lock; they serialise it after
// releasing every lock.
SupportStatus clone_status(const SupportStatus& status);

// The record a run of the session task starts from: "asama" "hazirlaniyor", unattended sessions
// marked and pre-granted file access, everything else empty except the previous session's end
// text and log, which the session driver has just put into `current`.
SupportStatus fresh_status(const SupportStatus& current, bool device_request_mode);

// The JSON object of the record, keys in member order, compact.
std::string status_json(const SupportStatus& status);

// Writes "sohbet": an array of {"ben":…,"m":…} in list order.
void write_chat_field(JsonObjectWriter& writer, const std::vector<ChatMessage>& chat);

// Appends a line cut to MAX_CHAT_CHARS characters and drops the oldest lines beyond
// MAX_CHAT_LINES. The caller holds the status lock.
void push_chat_history(SupportStatus& status, bool ben, std::string_view text);

}  // namespace bz::mod
