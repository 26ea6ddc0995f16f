/*
 * Builds record texts and checks fold output for the fold tests. ver writes a version subject and
 * passes it to rec, which wraps any subject with hash, lc and type; list joins such texts into one
 * JSON array. sketch turns a fold view into a short JSON text holding only what the cases compare,
 * and folded_view folds parsed records while checking that the two JSON writers agree.
 */
#include "fold/fold_fixture.hpp"

#include <gtest/gtest.h>

#include "fold/fold.hpp"
#include "morvid/rules/json.hpp"
#include "test_util.hpp"

namespace morvid::testing {

std::string ver(const std::string& hash, int lc, const std::string& lineage, const std::string& id,
                const std::string& parent, const std::string& more) {
  // The subject stays open so that parent and more can add members before rec closes it:
  // ver("h",1,"L","a","null") yields a subject with lineage_id L, version_id a and
  // parent_version_id null.
  std::string subject = R"({"lineage_id":")" + lineage + R"(","version_id":")" + id + '"';
  if (!parent.empty()) subject += R"(,"parent_version_id":)" + parent;
  return rec(hash, lc, "version", subject + more + "}");
}

std::string rec(const std::string& hash, int lc, const std::string& type, const std::string& subject) {
  // Hash and type are placed between quotes without escaping, and subject must already be JSON
  // text.
  return R"({"hash":")" + hash + R"(","lc":)" + std::to_string(lc) + R"(,"type":")" + type +
         R"(","subject":)" + subject + "}";
}

std::string list(const std::vector<std::string>& records) {
  std::string out = "[";
  // A comma goes before each record but the first, so no records give "[]".
  for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
  return out + "]";
}

std::string sketch(const JsVal& view) {
  Object out;
  auto keep = [](Object& o, std::string_view key, const JsVal& v) {
    o.push_back(Entry{ascii_units(key), v});
  };
  for (const JsVal& l : get(view, "lineages").as_array()) {
    Object s;
    Array vs;
    for (const JsVal& v : get(l, "versions").as_array())
      vs.push_back(JsVal::array(
          {get(v, "id"), get(v, "parent"), get(v, "effectiveParent"), get(v, "seq")}));
    keep(s, "v", JsVal::array(std::move(vs)));
    keep(s, "cur", get(l, "current"));
    keep(s, "leaves", get(l, "leaves"));
    keep(s, "pending", get(l, "pending"));
    // Members equal to their default are left out, so a plain lineage sketches as just v, cur,
    // leaves and pending.
    if (!get(l, "placement").is_null()) keep(s, "placement", get(l, "placement"));
    if (!get(l, "mergedInto").is_null()) keep(s, "mergedInto", get(l, "mergedInto"));
    if (!get(l, "absorbed").as_array().empty()) keep(s, "absorbed", get(l, "absorbed"));
    if (truthy(get(l, "tombstoned"))) keep(s, "tombstoned", get(l, "tombstoned"));
    if (truthy(get(l, "branched"))) keep(s, "branched", get(l, "branched"));
    out.push_back(Entry{get(l, "lineage_id").as_string(), JsVal::object(std::move(s))});
  }
  for (const char* key : {"devices", "folders", "dropped"})
    if (!get(view, key).as_array().empty()) keep(out, key, get(view, key));
  keep(out, "maxLc", get(view, "maxLc"));
  return show(JsVal::object(std::move(out)));
}

JsVal folded_view(const JsVal& records) {
  JsVal view = fold_full(records).view;
  Units want;
  // Where write_exact_json finds no exact text for the view, fold_json must refuse as well;
  // otherwise the two texts must match.
  const bool exact = write_exact_json(view, want);
  Units got;
  EXPECT_EQ(fold_json(records, got), exact);
  if (exact) {
    EXPECT_EQ(to_utf8(got), to_utf8(want));
  }
  return view;
}

}  // namespace morvid::testing
