// The rules of the ident family: argument reading and the table.
#include "documents/ident.hpp"

#include <array>
#include <optional>

#include "dispatch/rule.hpp"

namespace morvid {

namespace {

// Only a Number is taken, with no coercion. Anything else counts as absent, which isSafeToken
// reads as no limit and the other rules replace with their default.
std::optional<double> number_arg(const JsVal& v) {
  if (const double* d = v.if_number()) return *d;
  return std::nullopt;
}

// Each rule reads its arguments by position, and a missing argument reads as Undefined.
Result<JsVal> copy_label_rule(Args& a) {
  return JsVal::string(copy_label(a.at(0)));
}

Result<JsVal> derive_stem_rule(Args& a) {
  MORVID_TRY_INTO(Units stem, derive_stem(a.at(0)));
  return JsVal::string(std::move(stem));
}

Result<JsVal> is_safe_token_rule(Args& a) {
  return JsVal::boolean(is_safe_token(a.at(0), number_arg(a.at(1))));
}

Result<JsVal> is_valid_doc_id_rule(Args& a) {
  return JsVal::boolean(is_valid_id(a.at(0)));
}

Result<JsVal> is_safe_segment_rule(Args& a) {
  // The win32 flag is set only when the second argument is exactly the String "win32".
  return JsVal::boolean(is_safe_segment(a.at(0), is_string_eq(a.at(1), "win32")));
}

Result<JsVal> is_safe_file_stem_rule(Args& a) {
  const double max_len = number_arg(a.at(1)).value_or(kFileStemMaxLen);
  return JsVal::boolean(is_safe_file_stem(a.at(0), is_string_eq(a.at(2), "win32"), max_len));
}

Result<JsVal> sanitize_filename_rule(Args& a) {
  // A text that is not a String refuses with skip "not-a-string" instead of being coerced.
  MORVID_TRY_INTO(Units text, a.string(0));
  return JsVal::string(sanitize_filename(text, number_arg(a.at(1)).value_or(kFilenameMaxLen)));
}

Result<JsVal> computer_label_rule(Args& a) {
  MORVID_TRY_INTO(std::optional<Units> label, computer_label(a.at(0)));
  return label ? JsVal::string(std::move(*label)) : JsVal::null();
}

Result<JsVal> kept_copy_label_rule(Args& a) {
  MORVID_TRY_INTO(Units label, kept_copy_label(a.at(0)));
  return JsVal::string(std::move(label));
}

Result<JsVal> kept_copy_marker_rule(Args& a) {
  const JsVal& o = a.at(0);
  // The three inputs are the fields of, from and nowIso of a single object argument.
  return kept_copy_marker(get(o, "of"), get(o, "from"), get(o, "nowIso"));
}

Result<JsVal> parse_conflict_name_rule(Args& a) {
  std::optional<Conflict> c = parse_conflict_name(a.at(0));
  return c ? conflict_value(*c) : JsVal::null();
}

Result<JsVal> is_conflict_name_rule(Args& a) {
  return JsVal::boolean(parse_conflict_name(a.at(0)).has_value());
}

// The names here are the dispatch keys, and find_rule only accepts names of 4 to 31 units.
constexpr std::array kRules = {
    RuleDef{"copyLabel", copy_label_rule},
    RuleDef{"deriveStem", derive_stem_rule},
    RuleDef{"isSafeToken", is_safe_token_rule},
    RuleDef{"isValidDocId", is_valid_doc_id_rule},
    RuleDef{"isSafeSegment", is_safe_segment_rule},
    RuleDef{"isSafeFileStem", is_safe_file_stem_rule},
    RuleDef{"sanitizeFilename", sanitize_filename_rule},
    RuleDef{"computerLabel", computer_label_rule},
    RuleDef{"keptCopyLabel", kept_copy_label_rule},
    RuleDef{"keptCopyMarker", kept_copy_marker_rule},
    RuleDef{"parseConflictName", parse_conflict_name_rule},
    RuleDef{"isConflictName", is_conflict_name_rule},
};

}  // namespace

// The span refers to the static array, so it stays valid after the function returns.
RuleList ident_rules() {
  return kRules;
}

}  // namespace morvid
