// Rules over canonical JSON, hashing, keys and records.
#include <array>

#include "value/hash.hpp"
#include "morvid/rules/codes.hpp"
#include "value/record.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

JsVal ascii_array(const std::vector<std::string>& items) {
  Array a;
  a.reserve(items.size());
  for (const std::string& s : items) a.push_back(JsVal::ascii(s));
  return JsVal::array(std::move(a));
}

Result<JsVal> hash_record_rule(Args& a) { return JsVal::ascii(hash_record(a.at(0))); }

// makeRecord never refuses: a failed make_record is reported as {threw:true}, a success as
// {threw:false, value}.
Result<JsVal> make_record_rule(Args& a) {
  std::optional<JsVal> made = make_record(a.at(0));
  if (!made) return obj({{"threw", JsVal::boolean(true)}});
  return obj({{"threw", JsVal::boolean(false)}, {"value", std::move(*made)}});
}

Result<JsVal> parse_record_rule(Args& a) {
  // The text is read first, so a non-String second argument refuses with not-a-string whatever
  // argument 0 is.
  MORVID_TRY_INTO(Units text, a.string(1));
  return parse_record(a.at(0), text);
}

Result<JsVal> canonical_json_rule(Args& a) {
  // Canonical JSON is well-formed UTF-8 (lone surrogates are escaped), so this is exact.
  return JsVal::utf8(canonical_json(a.at(0)));
}

Result<JsVal> string_key_rule(Args& a) {
  const double* n = a.at(1).if_number();
  // Only the Numbers 16, 32 and 40 pass; the String "16" is refused. The length is checked before
  // the text, so a Number text with length 24 reports bad-key-length rather than not-a-string.
  if (!n || (*n != 16 && *n != 32 && *n != 40)) return Refusal::error(code::bad_key_length);
  MORVID_TRY_INTO(Units text, a.string(0));
  // The cast is exact, since *n is one of three whole values.
  return JsVal::ascii(string_key(text, static_cast<std::size_t>(*n)));
}

Result<JsVal> copy_token_rule(Args& a) {
  MORVID_TRY_INTO(Units text, a.string(0));
  return JsVal::ascii(prefixed_token("copy.", text));
}

Result<JsVal> library_copy_token_rule(Args& a) {
  MORVID_TRY_INTO(Units text, a.string(0));
  return JsVal::ascii(prefixed_token("lcopy.", text));
}

Result<JsVal> owner_keys_rule(Args& a) {
  const JsVal& o = a.at(0);
  // Each field is passed as a pointer that is null when the key is missing or its value is not a
  // String.
  return ascii_array(owner_keys(get(o, "userId").if_string(), get(o, "holderId").if_string(),
                                get(o, "salt").if_string()));
}

Result<JsVal> normalize_edges_rule(Args& a) {
  std::optional<JsVal> edges = normalize_edges(a.at(0));
  // A failed normalisation yields null rather than a refusal.
  return edges ? std::move(*edges) : JsVal::null();
}

Result<JsVal> working_dir_name_rule(Args& a) {
  const Array* parts = a.at(0).if_array();
  // A non-Array is an error, while a non-String element is a skip; elements are checked in order
  // and the first bad one stops the loop.
  if (!parts) return Refusal::error(code::bad_parts);
  std::vector<Units> texts;
  texts.reserve(parts->size());
  for (const JsVal& p : *parts) {
    const Units* s = p.if_string();
    if (!s) return Refusal::skip(code::coerced);
    texts.push_back(*s);
  }
  return JsVal::ascii(working_dir_name(texts));
}

// Callers dispatch by these names. Across the combined table each name must be unique and 4 to 31
// characters long, as call_test checks.
constexpr std::array kRules = {
    RuleDef{"hashRecord", hash_record_rule},
    RuleDef{"makeRecord", make_record_rule},
    RuleDef{"parseRecord", parse_record_rule},
    RuleDef{"canonicalJson", canonical_json_rule},
    RuleDef{"stringKey", string_key_rule},
    RuleDef{"copyToken", copy_token_rule},
    RuleDef{"libraryCopyToken", library_copy_token_rule},
    RuleDef{"ownerKeysFor", owner_keys_rule},
    RuleDef{"normalizeEdges", normalize_edges_rule},
    RuleDef{"workingDirName", working_dir_name_rule},
};

}  // namespace

RuleList hash_rules() { return kRules; }

}  // namespace morvid
