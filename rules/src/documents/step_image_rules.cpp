// Rules of the step images.
#include <array>

#include "dispatch/rule.hpp"
#include "morvid/rules/codes.hpp"
#include "documents/step_image.hpp"

namespace morvid {

namespace {

using namespace step_image;

// `a.json(0)` reads the first argument, and a refusal there is returned unchanged. The result is
// null when there is no inline field, and may be an empty String.
Result<JsVal> inline_image_b64_rule(Args& a) {
  MORVID_TRY_INTO(JsVal step, a.json(0));
  std::optional<Units> b64 = inline_b64(step);
  return b64 ? JsVal::string(std::move(*b64)) : JsVal::null();
}

Result<JsVal> inline_image_data_uri_rule(Args& a) {
  MORVID_TRY_INTO(JsVal step, a.json(0));
  return inline_data_uri(step);
}

Result<JsVal> has_inline_image_rule(Args& a) {
  MORVID_TRY_INTO(JsVal step, a.json(0));
  // True even when the text found after a comma is empty.
  return JsVal::boolean(inline_b64(step).has_value());
}

Result<JsVal> has_edited_image_rule(Args& a) {
  MORVID_TRY_INTO(JsVal step, a.json(0));
  return JsVal::boolean(has_edited(step));
}

Result<JsVal> step_image_sources_rule(Args& a) {
  MORVID_TRY_INTO(JsVal step, a.json(0));
  // The second argument is passed on as it is, not through `a.json`.
  return image_sources(step, a.at(1));
}

Result<JsVal> resolve_step_frame_paths_rule(Args& a) {
  MORVID_TRY_INTO(JsVal doc, a.json(0));
  return resolve_frame_paths(doc);
}

// A text argument the host would coerce: a String is used, a falsy value means none (the
// default answer), anything else is declined.
template <Units (*Op)(UnitsView), const char* Default>
Result<JsVal> text_or_default_rule(Args& a) {
  const JsVal& v = a.at(0);
  // Any String, even an empty one, goes to `Op`; an empty path or type gives the PNG default
  // anyway.
  if (const Units* s = v.if_string()) return JsVal::string(Op(*s));
  // A truthy non-String, such as the number 5, is declined with `code::coerced`, not converted.
  if (truthy(v)) return Refusal::skip(code::coerced);
  // Falsy non-Strings such as null, undefined, 0 or false give the default answer.
  return JsVal::ascii(Default);
}

// The defaults are named arrays with static storage, so they can serve as template arguments.
constexpr char kPngMime[] = "image/png";
constexpr char kPngExt[] = ".png";

// The first member of each entry is the name under which the rule is dispatched.
constexpr std::array kRules = {
    RuleDef{"inlineImageB64", inline_image_b64_rule},
    RuleDef{"inlineImageDataUri", inline_image_data_uri_rule},
    RuleDef{"hasInlineImage", has_inline_image_rule},
    RuleDef{"hasEditedImage", has_edited_image_rule},
    RuleDef{"stepImageSources", step_image_sources_rule},
    RuleDef{"resolveStepFramePaths", resolve_step_frame_paths_rule},
    RuleDef{"imageMimeForPath", text_or_default_rule<mime_for_path, kPngMime>},
    RuleDef{"extForImageMime", text_or_default_rule<ext_for_mime, kPngExt>},
};

}  // namespace

RuleList step_image_rules() {
  return kRules;
}

}  // namespace morvid
