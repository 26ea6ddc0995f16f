// The rules of the pathlex family: argument reading and the table.
#include "documents/pathlex.hpp"
#include "morvid/rules/codes.hpp"

#include <array>
#include <optional>
#include <vector>

#include "dispatch/rule.hpp"
#include "value/hash.hpp"
#include "value/js.hpp"

namespace morvid {

namespace {

// Reads the base String, then the context, then joins. The segments value is passed as it is, so a
// non-Array or an escaping join comes back as null and not as a refusal.
Result<JsVal> safe_join_under_rule(Args& a) {
  MORVID_TRY_INTO(Units base, a.string(0));
  MORVID_TRY_INTO(PathCtx ctx, path_ctx(a.at(2)));
  MORVID_TRY_INTO(std::optional<Units> joined,
                  safe_join_under(ctx.win32, ctx.cwd, base, a.at(1), ctx.on_windows));
  return joined ? JsVal::string(std::move(*joined)) : JsVal::null();
}

// A non-String child or parent, a bad context, or a resolve refusal stops the rule before any
// comparison is made.
Result<JsVal> is_lexically_under_rule(Args& a) {
  MORVID_TRY_INTO(Units child, a.string(0));
  MORVID_TRY_INTO(Units parent, a.string(1));
  MORVID_TRY_INTO(PathCtx ctx, path_ctx(a.at(2)));
  MORVID_TRY_INTO(bool under,
                  is_lexically_under(ctx.win32, ctx.cwd, child, parent, ctx.on_windows));
  return JsVal::boolean(under);
}

// The key of a library root: its resolved path, hashed.
Result<JsVal> root_key_rule(Args& a) {
  std::vector<UnitsView> pieces;
  const JsVal& path = a.at(0);
  // A String path becomes the only piece. A falsy non-String leaves no pieces, so the key is that
  // of resolving nothing against the working directory. Any truthy non-String is refused as
  // coerced.
  if (const Units* s = path.if_string())
    pieces.push_back(*s);
  else if (truthy(path))
    return Refusal::skip(code::coerced);
  MORVID_TRY_INTO(PathCtx ctx, path_ctx(a.at(1)));
  MORVID_TRY_INTO(Units resolved, resolve(ctx.win32, ctx.cwd, pieces, ctx.on_windows));
  // Two paths that resolve to the same text, such as "/a/b" and "/a/./b/", get the same key.
  return JsVal::ascii(string_key(resolved, 32));
}

// Host rule names mapped to their handlers.
constexpr std::array kRules = {
    RuleDef{"safeJoinUnder", safe_join_under_rule},
    RuleDef{"isLexicallyUnder", is_lexically_under_rule},
    RuleDef{"rootKey", root_key_rule},
};

}  // namespace

RuleList pathlex_rules() {
  return kRules;
}

}  // namespace morvid
