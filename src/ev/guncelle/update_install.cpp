#include "ev/guncelle/update_install.h"

#include <span>

#include "ev/cihaz/http_get.h"
#include "ev/guncelle/version_probe.h"
#include "ortak/base64.h"
#include "ortak/json.h"

namespace bz::guncelle {
namespace {

constexpr std::size_t MANIFEST_LIMIT_BYTES = std::size_t{1} << 20;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings) {
  auto reply = cihaz::http_get(settings.origin + settings.manifest_path,
                               {settings.user_agent, MANIFEST_TIMEOUT_S, MANIFEST_LIMIT_BYTES});
  if (!reply) return fail(reply.error());
  if (reply->capped) return fail("güncelleme bildirimi çok uzun");
  auto manifest = parse_json(reply->body);
  if (!manifest) return fail(manifest.error());
  return read_update_manifest(*manifest, settings.running, settings.origin);
}

Result<ReleaseSignature> read_release_signature(std::string_view public_key,
                                                std::string_view signature_base64,
                                                std::string_view version) {
  const auto signature_text = base64_decode(signature_base64);
  if (!signature_text) return fail(std::string(TEXT_SIGNATURE_UNREADABLE));
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return fail(std::string(TEXT_SIGNATURE_UNREADABLE));
  auto key = parse_minisign_key(public_key);
  if (!key) return fail(std::string(TEXT_KEY_UNREADABLE));
  if (!trusted_comment_has_field(signature->trusted_comment, expected_file_label(version)))
    return fail(std::string(TEXT_OTHER_VERSION));
  return ReleaseSignature{*key, std::move(*signature)};
}

Result<void> verify_release(const ReleaseSignature& release, std::span<const std::uint8_t> data) {
  if (!verify_minisign(release.key, release.signature, data))
    return fail(std::string(TEXT_SIGNATURE_FAILED));
  return {};
}

Result<void> prepare_update(const UpdateSettings& settings, const UpdateOffer& offer) {
  auto download =
      cihaz::http_get(offer.url, {settings.user_agent, DOWNLOAD_TIMEOUT_S, DOWNLOAD_LIMIT_BYTES});
  if (!download) return fail(download.error());
  auto release = read_release_signature(settings.public_key, offer.signature, offer.version);
  if (!release) return fail(release.error());

  auto written =
      write_fresh_and_read_back(settings.files.fresh, download->body, DOWNLOAD_LIMIT_BYTES);
  if (!written) return fail(written.error());
  if (auto verified = verify_release(*release, bytes_of(*written)); !verified) {
    std::error_code ignored;
    std::filesystem::remove(settings.files.fresh, ignored);
    return verified;
  }
  return {};
}

Result<void> put_update_in_place(const UpdateSettings& settings, const UpdateOffer& offer) {
  if (auto swapped = swap_in(settings.files); !swapped) return swapped;
  const auto started = settings.trial_start
                           ? settings.trial_start(settings.files.current, offer.version)
                           : trial_start(settings.files.current, offer.version);
  if (started) return {};
  std::string text = std::string(TEXT_DID_NOT_START) + started.error();
  if (auto back = roll_back(settings.files); !back) text += "; " + back.error();
  return fail(std::move(text));
}

}  // namespace bz::guncelle
