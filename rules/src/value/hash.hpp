// Canonical JSON and the keys and names derived from SHA-256 of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid {

// JSON without whitespace: Undefined entries left out, object keys sorted by UTF-16 code units,
// non-finite numbers and Undefined written as null. UTF-8.
std::string canonical_json(const JsVal& v);
void write_canonical(const JsVal& v, std::string& out);
// SHA-256 hex of the canonical JSON.
std::string hash_record(const JsVal& v);
// First n hex digits (all 64 when n >= 64) of the SHA-256 of the text's UTF-8 encoding
// (unpaired surrogates as U+FFFD).
std::string string_key(UnitsView text, std::size_t n);
// prefix + string_key(text, 16)
std::string prefixed_token(std::string_view prefix, UnitsView text);
// "u-..." for a user id, then "m-..." for a holder id; absent ids give no key.
std::vector<std::string> owner_keys(const Units* user_id, const Units* holder_id,
                                    const Units* salt);
// 40 hex digits naming a working directory after its parts.
std::string working_dir_name(const std::vector<Units>& parts);

}  // namespace morvid
