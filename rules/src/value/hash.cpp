/*
 * Serialises values to a canonical JSON text and derives SHA-256 hex keys from that text or from
 * raw UTF-16 texts. write_canonical leaves scalars to write_json_scalar and writes arrays in
 * order. It writes objects with their defined entries sorted by key, so objects that differ only
 * in key order give the same text and hash. The key helpers hash UTF-8 text and cut the hex digest
 * to a length. working_dir_name instead feeds a length-prefixed byte form of each part into one
 * running hash.
 */
#include "value/hash.hpp"

#include <algorithm>
#include <cmath>

#include "value/js.hpp"
#include "value/json_scalar.hpp"
#include "morvid/rules/sha256.hpp"

namespace morvid {

void write_canonical(const JsVal& v, std::string& out) {
  // write_json_scalar returns true when it has written v, so only arrays and objects reach the
  // switch.
  if (write_json_scalar(v, out)) return;
  switch (v.tag()) {
    case Tag::Array: {
      out += '[';
      bool first = true;
      for (const JsVal& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_canonical(e, out);
      }
      out += ']';
      return;
    }
    case Tag::Object: {
      std::vector<const Entry*> kept;
      // Entries holding Undefined are skipped, so {a:undefined} writes as {}.
      for (const Entry& e : v.as_object())
        if (!e.value.is_undefined()) kept.push_back(&e);
      // The default sort() of the keys: UTF-16 code-unit order, stable.
      std::stable_sort(kept.begin(), kept.end(),
                       [](const Entry* a, const Entry* b) { return a->key < b->key; });
      out += '{';
      bool first = true;
      for (const Entry* e : kept) {
        if (!first) out += ',';
        first = false;
        json_quote(e->key, out);
        out += ':';
        write_canonical(e->value, out);
      }
      out += '}';
      return;
    }
    default:  // scalars are written above
      return;
  }
}

std::string canonical_json(const JsVal& v) {
  std::string out;
  write_canonical(v, out);
  return out;
}

std::string hash_record(const JsVal& v) { return sha256_hex(canonical_json(v)); }

std::string string_key(UnitsView text, std::size_t n) {
  std::string h = sha256_hex(to_utf8(text));
  // An n of 64 or more keeps the whole digest.
  if (n < h.size()) h.resize(n);
  return h;
}

std::string prefixed_token(std::string_view prefix, UnitsView text) {
  return std::string(prefix) + string_key(text, 16);
}

std::vector<std::string> owner_keys(const Units* user_id, const Units* holder_id,
                                    const Units* salt) {
  Units salt_part;
  // An absent or empty salt adds nothing, so those keys come out the same as with no salt at all.
  if (salt && !salt->empty()) salt_part = u"|library:" + *salt;
  std::vector<std::string> keys;
  if (user_id && !user_id->empty())
    keys.push_back("u-" + string_key(u"account:" + *user_id + salt_part, 32));
  if (holder_id && !holder_id->empty())
    keys.push_back("m-" + string_key(u"holder:" + *holder_id + salt_part, 32));
  return keys;
}

std::string working_dir_name(const std::vector<Units>& parts) {
  Sha256 h;
  std::string bytes;
  for (const Units& p : parts) {
    // The unit count before each part keeps part boundaries in the hash: parts "ab","c" hash 2:ab
    // then 1:c, which differs from 1:a then 2:bc.
    bytes = std::to_string(p.size());
    bytes += ':';
    h.update(bytes.data(), bytes.size());
    bytes.clear();
    bytes.reserve(p.size() * 2);
    for (char16_t u : p) {
      // Each unit goes in low byte first, a little-endian UTF-16 byte form.
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    h.update(bytes.data(), bytes.size());
  }
  std::string out = h.hex();
  // Keeps the first 40 of the 64 hex digits.
  out.resize(40);
  return out;
}

}  // namespace morvid
