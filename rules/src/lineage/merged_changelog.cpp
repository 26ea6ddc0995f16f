// The merged changelog of a merge and its rebuild after an unmerge.
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "documents/sop_doc.hpp"
#include "lineage/lineage_merge.hpp"
#include "saving/versions.hpp"
#include "value/js.hpp"
#include "value/string_of.hpp"
#include "value/val_ops.hpp"
#include "value/value_keys.hpp"

namespace morvid {

namespace {

// "Merged with “T”." with T trimmed; an absent or blank title reads "another SOP".
JsVal merge_note(const JsVal& title) {
  Units text = title.is_undefined() ? Units() : string_of(title);
  UnitsView t = trim(text);
  Units note = u"Merged with \u201C";
  note += t.empty() ? UnitsView(u"another SOP") : t;
  note += u"\u201D.";
  return JsVal::string(std::move(note));
}

void append_objects(const JsVal& list, Array& out) {
  for (const JsVal& e : array_or_empty(list))
    if (e.is_object()) out.push_back(e);
}

// Stable sort by "date" in code units; a date that is not a String counts as "".
void sort_by_date(Array& entries) {
  auto date = [](const JsVal& e) -> UnitsView {
    if (const Units* s = get(e, "date").if_string()) return *s;
    return {};
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const JsVal& a, const JsVal& b) { return date(a) < date(b); });
}

// A NaN id is never === anything, so it is neither stored nor found.
bool strict_keyable(const JsVal& v) {
  const double* d = v.if_number();
  return zero_keyable(v) && !(d && *d != *d);
}

}  // namespace

Result<JsVal> build_merged_changelog(const JsVal& parts, const JsVal& offset) {
  const JsVal note = merge_note(get(parts, "otherTitle"));
  Array entries;
  append_objects(get(parts, "keeper"), entries);
  append_objects(get(parts, "other"), entries);

  // "version_id" -> "to" of the first renumbering entry for that id, compared with ===.
  SameValueZeroMap<const JsVal*> renumbered;
  for (const JsVal& r : array_or_empty(get(parts, "renumbered"))) {
    const JsVal& id = get(r, "version_id");
    if (strict_keyable(id)) renumbered.emplace(&id, &get(r, "to"));
  }
  // Entries whose "version_id" repeats an earlier one (SameValueZero, as a Set sees them) go.
  SameValueZeroMap<bool> seen;
  Array kept;
  kept.reserve(entries.size());
  for (JsVal& e : entries) {
    const JsVal& id = get(e, "version_id");
    if (strict_keyable(id)) {
      auto hit = renumbered.find(&id);
      if (hit != renumbered.end()) set_key(e, "version", *hit->second);
    }
    const JsVal& vid = get(e, "version_id");
    if (!vid.is_nullish() && zero_keyable(vid)) {
      if (seen.contains(&vid)) continue;
      kept.push_back(std::move(e));
      seen.emplace(&get(kept.back(), "version_id"), true);
      continue;
    }
    kept.push_back(std::move(e));
  }

  const JsVal& tip = get(parts, "tip");
  const JsVal& tip_id = get(tip, sop::kId);
  auto match = std::find_if(kept.begin(), kept.end(), [&](const JsVal& e) {
    return strict_eq(get(e, "version_id"), tip_id);
  });
  if (match != kept.end()) {
    set_key(*match, "change", note);
    set_key(*match, sop::kVersionKind, JsVal::ascii("merge"));
  } else {
    MORVID_TRY_INTO(Units day, local_day(get(tip, sop::kUpdatedAt), offset));
    const JsVal& version = get(tip, sop::kVersion);
    kept.push_back(obj({{"version", truthy(version) ? version : JsVal::ascii("1.0")},
                        {"date", JsVal::string(std::move(day))},
                        {"change", note},
                        {"version_id", tip_id},
                        {sop::kVersionKind, JsVal::ascii("merge")}}));
  }
  sort_by_date(kept);
  return JsVal::array(std::move(kept));
}

Result<JsVal> rebuild_merged_changelog(const JsVal& parts, const JsVal& offset) {
  std::vector<const JsVal*> layers;
  for (const JsVal& layer : array_or_empty(get(parts, "survivingLayers")))
    if (layer.is_object() && get(layer, "consumed_changelog").is_array()) layers.push_back(&layer);
  const JsVal& origin = get(parts, "keeperOrigin");
  if (layers.empty()) return origin.is_array() ? origin : JsVal::array();

  Array entries;
  append_objects(origin, entries);
  for (const JsVal* layer : layers) append_objects(get(*layer, "consumed_changelog"), entries);

  // The first entry of each key stays: "id:" and the id's text, else "gen:" version "|" change.
  std::unordered_set<Units> keys;
  keys.reserve(entries.size());
  Array kept;
  kept.reserve(entries.size());
  for (JsVal& e : entries) {
    const JsVal& vid = get(e, "version_id");
    Units key;
    if (truthy(vid)) {
      key = u"id:" + string_of(vid);
    } else {
      key = u"gen:" + string_of(get(e, "version"));
      key.push_back(u'|');
      key += string_of(get(e, "change"));
    }
    if (keys.insert(std::move(key)).second) kept.push_back(std::move(e));
  }

  const JsVal note = merge_note(get(*layers.back(), "consumed_title"));
  const JsVal& tip = get(parts, "keeperTipNode");
  const JsVal& tip_id = get(tip, sop::kId);
  auto match = std::find_if(kept.begin(), kept.end(),
                            [&](const JsVal& e) { return get(e, "version_id") == tip_id; });
  if (match != kept.end()) {
    set_key(*match, sop::kVersionKind, JsVal::ascii("merge"));
    set_key(*match, "change", note);
  } else if (truthy(tip_id)) {
    MORVID_TRY_INTO(Units day, local_day(get(tip, sop::kCreatedAt), offset));
    const JsVal& version = get(tip, sop::kVersion);
    JsVal entry = obj({{"version", truthy(version) ? version : JsVal::string(Units())},
                       {"date", JsVal::string(std::move(day))},
                       {"change", note},
                       {"version_id", tip_id},
                       {sop::kVersionKind, JsVal::ascii("merge")}});
    const JsVal& author = get(tip, sop::kAuthor);
    if (truthy(author)) set_key(entry, "modified_by", author);
    kept.push_back(std::move(entry));
  }

  // "versionById" as new Map(pairs): Arrays of at least one element, the last pair of a key wins.
  SameValueZeroMap<const JsVal*> display;
  for (const JsVal& pair : array_or_empty(get(parts, "versionById"))) {
    const Array* p = pair.if_array();
    if (!p || p->empty() || !zero_keyable((*p)[0])) continue;
    const JsVal* value = p->size() > 1 ? &(*p)[1] : &UNDEF;
    display.insert_or_assign(&(*p)[0], value);
  }
  if (!display.empty()) {
    for (JsVal& e : kept) {
      const JsVal& vid = get(e, "version_id");
      if (!truthy(vid)) continue;
      auto hit = display.find(&vid);
      if (hit != display.end()) set_key(e, "version", *hit->second);
    }
  }
  sort_by_date(kept);
  return JsVal::array(std::move(kept));
}

}  // namespace morvid
