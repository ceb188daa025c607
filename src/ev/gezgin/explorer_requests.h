#pragma once
// The technician's explorer requests as the host reads them: a request's id and text fields, its
// reply (the result with the request's "t" and "id", or {"t":"hata","id","ileti"}), and the
// requests answered by one blocking call. The "gezgin" channel's front (explorer_front.h) reads
// every request through these; the file system is reached only through ExplorerTools'
// identity (as_user), the rest of the tools through ExplorerTools.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ev/gezgin/explorer_tools.h"
#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::gezgin {

inline constexpr std::size_t MAX_ID_CHARS = 40;

inline constexpr std::string_view TEXT_UNKNOWN_REQUEST = "Bilinmeyen istek.";
inline constexpr std::string_view TEXT_BAD_FOLDER_PATH = "Geçersiz klasör yolu.";
inline constexpr std::string_view TEXT_BAD_PATH = "Geçersiz yol.";
inline constexpr std::string_view TEXT_BAD_PROGRAM = "Geçersiz program.";
inline constexpr std::string_view TEXT_REQUEST_BROKE = "İstek işlenemedi.";

// The member `key` of an object; null for a missing member or a value that is no object.
const Json* request_member(const Json& request, std::string_view key);
// The text of the member `key`; empty when it is missing or no text.
std::string request_text(const Json& request, std::string_view key);
// The request's "id", cut to MAX_ID_CHARS characters.
std::string request_id(const Json& request);

Json failure_reply(const std::string& id, std::string_view text);
// `result` (an object; anything else counts as {}) with "t" and "id" added.
Json success_reply(Json result, std::string_view type, const std::string& id);

// Runs an operation of the file system as the console user (in agent mode); the identity's
// failure text when that could not be.
Result<Json> as_user(const ExplorerTools& tools, const std::function<Result<Json>()>& operation);

// Blocking: the whole reply to "kok", "liste", "klasor_olustur", "ad_degistir", "sil",
// "surecler", "surec_kapat" or "sistem" (any other "t": "Bilinmeyen istek.").
Json handle_explorer_request(const Json& request, const ExplorerTools& tools);

// The text of the activity line: control characters (tabs included) removed, then cut.
std::string activity_part(std::string_view text, std::size_t max_chars);

}  // namespace bz::gezgin
