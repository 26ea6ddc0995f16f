// The fields of a new version, finalization, changelog rewrites and the small version texts.
#include "saving/versions.hpp"

#include <cmath>

#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "value/js.hpp"

namespace morvid {

namespace {

// `v` when truthy, else `fallback`.
JsVal or_else(const JsVal& v, JsVal fallback) {
  // Takes the fallback by value, so callers may move a fresh value in.
  return truthy(v) ? v : std::move(fallback);
}

JsVal empty_text() {
  return JsVal::string(Units());
}

// The parent's changelog entry: first by id, then an id-less entry with the parent's version.
const JsVal& parent_entry(const JsVal& parent) {
  const Array* log = get(parent, sop::kChangelog).if_array();
  // A parent without a changelog Array has no entry.
  if (!log) return UNDEF;
  const JsVal& id = get(parent, sop::kId);
  // An entry that strictly matches the id wins over any id-less entry that matches the version.
  for (const JsVal& e : *log)
    if (truthy(e) && strict_eq(get(e, "version_id"), id)) return e;
  const JsVal& version = get(parent, sop::kVersion);
  for (const JsVal& e : *log)
    if (truthy(e) && !truthy(get(e, "version_id")) && strict_eq(get(e, "version"), version))
      return e;
  return UNDEF;
}

Result<JsVal> parent_record(const JsVal& parent, const JsVal& offsets) {
  const JsVal& entry = parent_entry(parent);
  const JsVal& seq = get(parent, sop::kVersionSeq);
  const JsVal& grand = get(parent, sop::kParentVersionId);
  const JsVal& entry_kind = get(entry, sop::kVersionKind);
  // The user falls back from the entry's modified_by to the parent's author, then to the empty
  // String.
  JsVal user = truthy(get(entry, "modified_by")) ? get(entry, "modified_by")
                                                 : or_else(get(parent, sop::kAuthor), empty_text());
  JsVal date;
  if (truthy(get(entry, "date"))) {
    date = get(entry, "date");
  } else {
    // A date comes from the entry when truthy, else from the parent's creation time on its local
    // day; a failing local_day returns its error from parent_record.
    MORVID_TRY_INTO(Units day, local_day(get(parent, sop::kCreatedAt), get(offsets, "created")));
    date = JsVal::string(std::move(day));
  }
  return obj({
      {"version_id", get(parent, sop::kId)},
      {"version", or_else(get(parent, sop::kVersion), empty_text())},
      {sop::kVersionSeq, seq.is_number() ? seq : JsVal::number(1)},
      {sop::kParentVersionId, grand.is_nullish() ? JsVal::null() : grand},
      {sop::kVersionKind, truthy(entry_kind) ? entry_kind : get(parent, sop::kVersionKind)},
      {"title", or_else(get(parent, sop::kTitle), empty_text())},
      {"user", std::move(user)},
      {"date", std::move(date)},
      {"change", or_else(get(entry, "change"), empty_text())},
  });
}

// Which entries describe the version: by id, or an id-less changelog entry by display number.
struct Target {
  // Both views point into the input's Strings, so a Target must not outlive that input.
  UnitsView version_id;
  UnitsView version;

  bool changelog_match(const JsVal& e) const {
    if (!e.is_object()) return false;
    const Units* id = get(e, "version_id").if_string();
    // An id match needs a non-empty target id; failing that, an id-less entry matches by display
    // version.
    if (!version_id.empty() && id && *id == version_id) return true;
    const Units* v = get(e, "version").if_string();
    return !truthy(get(e, "version_id")) && !version.empty() && v && *v == version;
  }
  bool history_match(const JsVal& e) const {
    const Units* id = get(e, "version_id").if_string();
    // History entries match only by id, never by display version.
    return !version_id.empty() && e.is_object() && id && *id == version_id;
  }
};

// Copies the manifest's changelog (and history, when an Array) with `edit` applied to every
// entry of the target; null when nothing matched.
template <class Edit>
JsVal rewrite_entries(const JsVal& input, Edit edit) {
  const JsVal& manifest = get(input, "tipManifest");
  const Target t{text_of(input, "versionId"), text_of(input, "version")};
  bool any = false;
  Array log;
  if (const Array* src = get(manifest, sop::kChangelog).if_array()) {
    log.reserve(src->size());
    for (const JsVal& e : *src) {
      // Each entry is copied first and only the copy is edited, so the input manifest stays
      // untouched.
      log.push_back(e);
      if (t.changelog_match(e)) {
        edit(log.back());
        any = true;
      }
    }
  }
  std::optional<Array> history;
  // The history is written back only when the manifest held one as an Array.
  if (const Array* src = get(manifest, sop::kVersionHistory).if_array()) {
    history.emplace();
    history->reserve(src->size());
    for (const JsVal& e : *src) {
      history->push_back(e);
      if (t.history_match(e)) {
        edit(history->back());
        any = true;
      }
    }
  }
  // Null when no entry of either list matched, even if the lists were copied.
  if (!any) return JsVal::null();
  JsVal out = obj({{sop::kChangelog, JsVal::array(std::move(log))}});
  if (history) set_key(out, sop::kVersionHistory, JsVal::array(std::move(*history)));
  return out;
}

bool restore_text(UnitsView change) {
  // Both prefixes are the texts revert_change_text produces.
  return starts_with_at(change, 0, std::string_view("Restored from v")) ||
         starts_with_at(change, 0, std::string_view("Restored an earlier version"));
}

// Non-String values give an empty view.
UnitsView trimmed_string(const JsVal& v) {
  if (const Units* s = v.if_string()) return trim(*s);
  return {};
}

}  // namespace

bool is_user_note(const JsVal& entry) {
  const Units* change = get(entry, "change").if_string();
  return entry.is_object() && is_true(get(entry, "edited_by_user")) && change &&
         !trim(*change).empty();
}

Result<JsVal> versioned_fields(const JsVal& input, const JsVal& offsets) {
  const JsVal& parent = get(input, "tipManifest");
  const JsVal& parent_seq = get(parent, sop::kVersionSeq);
  // Same rule as advance: the parent's sequence plus one, or 2 when it has no numeric sequence.
  const double seq = parent_seq.is_number() ? parent_seq.as_number() + 1 : 2;

  Array log;
  if (const Array* src = get(parent, sop::kChangelog).if_array()) log = *src;
  // A failing local_day returns its error before any field is built.
  MORVID_TRY_INTO(Units day, local_day(get(input, "nowIso"), get(offsets, "now")));
  JsVal entry = obj({
      {"version", get(input, "versionLabel")},
      {"date", JsVal::string(std::move(day))},
      {"change", get(input, "changeText")},
      {"version_id", get(input, "newId")},
      {sop::kVersionKind, get(input, "versionKind")},
  });
  const JsVal& modified_by = get(input, "modifiedBy");
  // modified_by is written to the new entry only when truthy.
  if (truthy(modified_by)) set_key(entry, "modified_by", modified_by);
  log.push_back(std::move(entry));

  const JsVal& rev = get(parent, sop::kManifestRev);
  const JsVal& opened = get(parent, sop::kUpdatedAt);
  const JsVal& created = get(input, "createdAt");
  JsVal fields = obj({
      {sop::kId, get(input, "newId")},
      {sop::kParentVersionId, get(parent, sop::kId)},
      {sop::kKeptCopy, JsVal::null()},
      {sop::kParentManifestRev, finite_whole(rev) ? rev : JsVal::null()},
      {sop::kParentOpenedUpdatedAt, opened.is_string() ? opened : JsVal::null()},
      {sop::kVersionSeq, JsVal::number(seq)},
      {sop::kVersion, get(input, "versionLabel")},
      {sop::kVersionKind, get(input, "versionKind")},
      {sop::kVersionPending, JsVal::boolean(true)},
      {sop::kCreatedAt, truthy(created) ? created : get(input, "nowIso")},
      {sop::kUpdatedAt, get(input, "nowIso")},
      {sop::kChangelog, JsVal::array(std::move(log))},
  });

  // The history is written only when the input gives a prior history Array; the parent's own
  // record is appended to it.
  if (const Array* prior = get(input, "priorHistory").if_array()) {
    Array history = *prior;
    MORVID_TRY_INTO(JsVal record, parent_record(parent, offsets));
    history.push_back(std::move(record));
    set_key(fields, sop::kVersionHistory, JsVal::array(std::move(history)));
  }
  // Only a replacement with a truthy modifier changes the author.
  if (is_string_eq(get(input, "versionKind"), "replacement") && truthy(modified_by))
    set_key(fields, sop::kAuthor, modified_by);
  return fields;
}

JsVal finalize_version(const JsVal& input) {
  const JsVal& tip = get(input, "tipManifest");
  // The answer is a patch that clears the pending flag, or null when nothing is pending.
  if (tip.is_object() && truthy(get(tip, sop::kVersionPending)))
    return obj({{sop::kVersionPending, JsVal::boolean(false)}});
  return JsVal::null();
}

Units finalized_entry_text(const JsVal& entry, const JsVal& label_value) {
  const UnitsView label = trimmed_string(label_value);
  if (!truthy(entry)) return Units(label);
  // For example, change "Restored from v2" with label "v3" gives "Restored from v2 — v3". A label
  // already inside the change gives the change alone, and any other entry gives the label.
  const UnitsView change = entry.is_object() ? trimmed_string(get(entry, "change")) : UnitsView();
  // A revert counts only with a non-blank change, so a revert with a blank change yields the
  // label.
  const bool revert = is_string_eq(get(entry, sop::kVersionKind), "revert") && !change.empty();
  if (!revert && !restore_text(change)) return Units(label);
  if (label.empty() || change.find(label) != UnitsView::npos) return Units(change);
  Units out(change);
  out += u" \u2014 ";
  out += label;
  return out;
}

JsVal update_changelog_text(const JsVal& input) {
  const JsVal& change = get(input, "change");
  const bool by_user = truthy(get(input, "byUser"));
  return rewrite_entries(input, [&](JsVal& e) {
    // A non-String change is written as the empty String, and the user flag is only ever set,
    // never cleared.
    set_key(e, "change", change.is_string() ? change : empty_text());
    if (by_user) set_key(e, "edited_by_user", JsVal::boolean(true));
  });
}

JsVal attach_generated_beside(const JsVal& input) {
  const Units* generated = get(input, "generated").if_string();
  // A blank generated text returns null without touching any entry.
  if (!generated || trim(*generated).empty()) return JsVal::null();
  const Units text(trim(*generated));
  return rewrite_entries(input,
                         [&](JsVal& e) { set_key(e, "change_generated", JsVal::string(text)); });
}

Units revert_change_text(const JsVal& v) {
  const UnitsView version = v.is_object() ? trimmed_string(get(v, "version")) : UnitsView();
  // For example, version " 2 " gives "Restored from v2"; a blank or missing version gives the
  // generic text.
  if (version.empty()) return ascii_units("Restored an earlier version");
  Units out = ascii_units("Restored from v");
  out += version;
  return out;
}

Units version_commit_change_text(const JsVal& kind, const JsVal& label) {
  const UnitsView l = trimmed_string(label);
  // For example, "scratch" with label "3" gives "Started v3 from a blank document"; any other kind
  // with a blank label gives "Updated to a new version".
  Units part = l.empty() ? ascii_units("a new version") : ascii_units("v") + Units(l);
  Units out;
  if (is_string_eq(kind, "scratch")) {
    append_ascii(out, "Started ");
    out += part;
    append_ascii(out, " from a blank document");
  } else {
    append_ascii(out, "Updated to ");
    out += part;
  }
  return out;
}

bool is_unconsumed_new_version(const JsVal& a, const JsVal& b) {
  // Only title, overview and each step's instruction, notes and caption are compared, position by
  // position; every other key is ignored.
  if (!truthy(a) || !truthy(b)) return false;
  if (text_of(a, "title") != text_of(b, "title")) return false;
  if (text_of(a, "overview") != text_of(b, "overview")) return false;
  const Array& sa = array_or_empty(get(a, "steps"));
  const Array& sb = array_or_empty(get(b, "steps"));
  if (sa.size() != sb.size()) return false;
  for (std::size_t i = 0; i < sa.size(); ++i)
    for (std::string_view key : {"instruction", "notes", "image_caption"})
      if (text_of(sa[i], key) != text_of(sb[i], key)) return false;
  return true;
}

bool can_fold_finalize_into_save(const JsVal& manifest) {
  // Folding is allowed only while a version is pending and the manifest has no valid parent id.
  return manifest.is_object() && truthy(get(manifest, sop::kVersionPending)) &&
         !is_valid_id(get(manifest, sop::kParentVersionId));
}

}  // namespace morvid
