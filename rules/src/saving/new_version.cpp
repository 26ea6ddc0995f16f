/*
 * Builds a new version's fields in a fixed order. It chooses either the caller's change text or a
 * derived one, fetches the prior history once from the host, and applies versioned_fields over the
 * tip. It then sets the author and, for a version begun from scratch, an empty body.
 */
#include "saving/new_version.hpp"

#include <utility>

#include "documents/sop_doc.hpp"
#include "saving/versions.hpp"
#include "value/js.hpp"

namespace morvid {

JsVal chosen_change_text(const JsVal& given, const JsVal& origin, const JsVal& label) {
  if (const Units* text = given.if_string(); text && !trim(*text).empty())
    return JsVal::string(Units(trim(*text)));
  return JsVal::string(version_commit_change_text(origin, label));
}

JsVal new_version_fields(const NewVersion& v, Io& io) {
  JsVal history = io.ask("prior-history");
  // "nowIso" and "createdAt" both take v.now, so a new version's creation time and current time
  // match.
  Result<JsVal> made = versioned_fields(obj({{"tipManifest", v.tip},
                                             {"newId", v.id},
                                             {"changeText", v.change},
                                             {"versionLabel", v.label},
                                             {"versionKind", v.kind},
                                             {"nowIso", v.now},
                                             {"createdAt", v.now},
                                             {"modifiedBy", v.author},
                                             {"priorHistory", std::move(history)}}),
                                        v.offsets);
  // A non-Object result diverges just as a refusal does.
  if (!made.ok() || !made.value().is_object()) diverge();
  return std::move(made).value();
}

void set_author_and_blank_body(JsVal& fields, const JsVal& author, bool scratch) {
  // A falsy author leaves any author already in the fields untouched.
  if (truthy(author)) sop::assign(fields, sop::kAuthor, author);
  if (scratch) {
    sop::assign(fields, sop::kSteps, JsVal::array());
    sop::assign(fields, sop::kOriginalFrames, JsVal::array());
  }
}

}  // namespace morvid
