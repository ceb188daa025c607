#pragma once
// The one updater of this program, used by the windowed application and by the machine service:
// ask the support server's manifest whether a newer version is published, download it, prove with
// the compiled-in minisign key that it is our build of exactly that version, and put it in place
// of the running executable with a way back. Every step blocks (HTTP, files, the trial start):
// run it on the blocking pool or a thread of its own.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "ev/guncelle/executable_swap.h"
#include "ev/guncelle/minisign.h"
#include "ev/guncelle/update_offer.h"
#include "ortak/result.h"

namespace bz::guncelle {

inline constexpr int MANIFEST_TIMEOUT_S = 30;
inline constexpr int DOWNLOAD_TIMEOUT_S = 300;
inline constexpr std::size_t DOWNLOAD_LIMIT_BYTES = std::size_t{64} << 20;

inline constexpr std::string_view TEXT_SIGNATURE_UNREADABLE = "imza okunamadı";
inline constexpr std::string_view TEXT_KEY_UNREADABLE = "anahtar okunamadı";
inline constexpr std::string_view TEXT_OTHER_VERSION =
    "imza bu sürüme ait değil — güncelleme kurulmadı";
inline constexpr std::string_view TEXT_SIGNATURE_FAILED = "İMZA TUTMADI — güncelleme kurulmadı";
inline constexpr std::string_view TEXT_DID_NOT_START =
    "yeni program başlamadı — eski program geri kondu: ";

struct UpdateSettings {
  std::string origin;         // the support server, "https://<host>"
  std::string manifest_path;  // "/indir/vurire.json" or "/indir/latest.json"
  std::string user_agent;
  VersionTriple running;
  std::string public_key;  // the Base64 key line of the publisher's minisign key
  ExecutableFiles files;
  // Proves that the installed executable starts as `version`; empty: guncelle::trial_start.
  std::function<Result<void>(const std::filesystem::path&, std::string_view version)> trial_start;
};

// A release's signature made ready for the check: the key and the parsed signature file.
struct ReleaseSignature {
  MinisignKey key;
  MinisignSignature signature;
};

// Reads the Base64 of a signature file (TEXT_SIGNATURE_UNREADABLE), the key line
// (TEXT_KEY_UNREADABLE) and checks that the trusted comment names the file of exactly `version`
// (TEXT_OTHER_VERSION).
Result<ReleaseSignature> read_release_signature(std::string_view public_key,
                                                std::string_view signature_base64,
                                                std::string_view version);

// The check over the bytes that will run: TEXT_SIGNATURE_FAILED unless verify_minisign passes.
Result<void> verify_release(const ReleaseSignature& release, std::span<const std::uint8_t> data);

// The offer of a newer version, nothing when none is published, or a failure (no reply, a status
// of 400 or more, a body that is not JSON, a malformed version or address).
Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings);

// Downloads the offer (at most DOWNLOAD_LIMIT_BYTES are read; a longer file then fails the
// signature), checks that the signature is for exactly this version, writes it as `files.fresh`
// and verifies the signature over the bytes read back from there. A failed verification removes
// the file. Nothing of the running program changes.
Result<void> prepare_update(const UpdateSettings& settings, const UpdateOffer& offer);

// After prepare_update: switches `files.fresh` in for `files.current` and starts it once on
// trial; when it does not start as the offered version, the old executable is renamed back
// (TEXT_DID_NOT_START and the reason). On success `files.previous` holds the old program until
// the new one removes it at its start.
Result<void> put_update_in_place(const UpdateSettings& settings, const UpdateOffer& offer);

}  // namespace bz::guncelle
