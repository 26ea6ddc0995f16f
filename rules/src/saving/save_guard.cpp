// Save guard decisions: classification, seal decision, overwritten saves, edit-session chains
// and the fields of a forked copy.
#include "saving/save_guard.hpp"

#include <algorithm>

#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "saving/versions.hpp"

namespace morvid {

namespace {

// The changelog text of a fork when the input's "change" is not a non-empty String.
constexpr std::string_view kForkChange =
    "Saved as a copy: this SOP was changed on another computer while it was open here.";

// Both parts are ASCII literals; only the overload below adds the disk manifest.
JsVal verdict(std::string_view v, std::string_view reason) {
  return obj({{"verdict", JsVal::ascii(v)}, {"reason", JsVal::ascii(reason)}});
}

JsVal verdict(std::string_view v, std::string_view reason, const JsVal& manifest) {
  JsVal out = verdict(v, reason);
  set_key(out, "manifest", manifest);
  return out;
}

// The reason is reported alongside the flag, whether or not the save was lost.
JsVal lost(bool is_lost, std::string_view reason) {
  return obj({{"lost", JsVal::boolean(is_lost)}, {"reason", JsVal::ascii(reason)}});
}

JsVal decision(std::string_view action, JsVal reason) {
  return obj({{"action", JsVal::ascii(action)}, {"reason", std::move(reason)}});
}

// Every refusal carries "retryable", which only seal_decision sets from the verdict.
JsVal refusal(JsVal reason, bool retryable) {
  JsVal out = decision("refuse", std::move(reason));
  set_key(out, "retryable", JsVal::boolean(retryable));
  return out;
}

// Compares against the same one-unit String as kChainBreak.
bool is_break(const JsVal& v) {
  return is_string_eq(v, "?");
}

// Array.prototype.includes over host values, as the save guard reads chains: the version
// list's id comparison (structural, with Numbers by SameValueZero).
bool includes(const Array& list, std::size_t from, const JsVal& x) {
  // `from` is clamped to the list's size, so a start past the end searches an empty range and
  // gives false.
  return std::any_of(list.begin() + static_cast<std::ptrdiff_t>(std::min(from, list.size())),
                     list.end(), [&](const JsVal& e) { return same_id(e, x); });
}

// The non-empty Strings of an Array, in order; nothing for any other value.
Array strings_of(const JsVal& v) {
  // Non-String and empty entries are dropped, so a break marker written by an older chain
  // survives, but a stray Number does not.
  Array out;
  if (const Array* a = v.if_array())
    for (const JsVal& e : *a)
      if (is_nonempty_string(e)) out.push_back(e);
  return out;
}

}  // namespace

// The comparison is strict, so a Number "size" never matches the same digits held as a String.
bool signature_matches(const JsVal& baseline, const JsVal& signature) {
  return truthy(baseline) && truthy(signature) &&
         strict_eq(get(baseline, "mtimeMs"), get(signature, "mtimeMs")) &&
         strict_eq(get(baseline, "size"), get(signature, "size"));
}

JsVal classify_save(const JsVal& input) {
  const JsVal& baseline = get(input, "baseline");
  const JsVal& signature = get(input, "signature");
  const JsVal& pkg_path = get(input, "pkgPath");
  const JsVal& manifest = get(input, "manifest");
  // Without a baseline, nothing can be compared, so even a matching signature gives "unknown".
  if (!truthy(baseline)) return verdict("unknown", "no-baseline");
  if (signature_matches(baseline, signature)) {
    const JsVal& was = get(baseline, "pkgPath");
    // A path missing on either side counts as the same place, so only two truthy, different paths
    // give "moved-unchanged".
    const bool same_place = !truthy(was) || !truthy(pkg_path) || strict_eq(was, pkg_path);
    return verdict("unchanged", same_place ? "signature-match" : "moved-unchanged");
  }
  // This is reached only after the signatures differ; a falsy signature means the source file
  // could not be read.
  if (!truthy(signature)) return verdict("unknown", "source-missing");
  if (!truthy(manifest)) return verdict("unknown", "manifest-unreadable");

  const JsVal& doc_id = get(baseline, "docId");
  const JsVal& disk_id = get(manifest, sop::kId);
  // A missing id on either side is not treated as a different document; only two truthy, unequal
  // ids are.
  const bool same_document = !truthy(doc_id) || !truthy(disk_id) || strict_eq(doc_id, disk_id);
  const JsVal& stamp = get(baseline, "updatedAt");
  const JsVal& disk_stamp = get(manifest, sop::kUpdatedAt);
  // Null or Undefined stamps never count as equal, even when both are missing.
  const bool same_stamp =
      !stamp.is_nullish() && !disk_stamp.is_nullish() && strict_eq(stamp, disk_stamp);
  const JsVal& rev = get(baseline, "manifestRev");
  const JsVal& disk_rev = get(manifest, sop::kManifestRev);
  const bool rev_counted = finite_whole(rev), disk_counted = finite_whole(disk_rev);
  // Revisions agree when both are finite whole Numbers and equal, or when neither is counted. For
  // example, 3 and 3 agree, but 3 and a missing revision do not.
  const bool revisions_agree =
      (rev_counted && disk_counted && rev.as_number() == disk_rev.as_number()) ||
      (!rev_counted && !disk_counted);

  if (same_document && same_stamp && revisions_agree)
    return verdict("benign", "same-updated-at", manifest);
  // Reasons are chosen in priority order: a different document first, then "stamped" when the
  // stamps match but the revisions disagree, otherwise "updated-at-moved".
  const std::string_view reason = !same_document ? "different-document"
                                  : same_stamp   ? "stamped"
                                                 : "updated-at-moved";
  return verdict("diverged", reason, manifest);
}

JsVal seal_decision(const JsVal& v, const JsVal& s) {
  const JsVal& verdict_value = get(v, "verdict");
  const JsVal& reason_value = get(v, "reason");
  JsVal reason = truthy(reason_value) ? reason_value : JsVal::ascii("unknown");
  const JsVal& materialized = get(s, "materialized");  // Undefined reads as Null: never false
  const JsVal& can_fork_value = get(s, "canFork");
  const bool can_fork =
      can_fork_value.is_bool() ? can_fork_value.as_bool() : can_fork_value.is_undefined();

  const bool unchanged = is_string_eq(verdict_value, "unchanged");
  const bool benign = is_string_eq(verdict_value, "benign");
  const bool unknown = is_string_eq(verdict_value, "unknown");
  const bool diverged = is_string_eq(verdict_value, "diverged");
  if (unchanged || benign) return decision("seal", std::move(reason));
  // This is checked before forking is considered, so an unknown verdict on a file that is not yet
  // materialized always gets a retryable "syncing" refusal.
  if (unknown && materialized.is_bool() && !materialized.as_bool())
    return refusal(JsVal::ascii("syncing"), true);
  if (diverged || unknown) {
    if (can_fork) return decision("fork", std::move(reason));
    // Without a fork, only "unknown" is retryable. For example, "diverged" with canFork false
    // gives {refuse, reason, retryable: false}.
    return refusal(std::move(reason), unknown);
  }
  // Any other verdict, including a missing one, refuses without a "retryable" key.
  return decision("refuse", JsVal::ascii("no-verdict"));
}

JsVal overwritten_save(const JsVal& input) {
  const JsVal& baseline = get(input, "baseline");
  const JsVal& working = get(input, "working");
  const JsVal& disk = get(input, "disk");
  const JsVal& ours = get(baseline, "updatedAt");
  const JsVal& doc_id = get(baseline, "docId");
  // Only a baseline made by our own save, with a truthy stamp, can have been overwritten.
  if (!baseline.is_object() || !is_string_eq(get(baseline, "origin"), "save") || !truthy(ours))
    return lost(false, "not-our-save");
  // The working copy must still be that save, with the same id and stamp, before the disk is
  // judged.
  if (!truthy(working) || !strict_eq(get(working, sop::kId), doc_id) ||
      !strict_eq(get(working, sop::kUpdatedAt), ours))
    return lost(false, "working-copy-not-the-save");
  if (!truthy(disk) || !strict_eq(get(disk, sop::kId), doc_id))
    return lost(false, "different-document");
  const JsVal& disk_stamp = get(disk, sop::kUpdatedAt);
  if (strict_eq(disk_stamp, ours)) return lost(false, "unchanged");
  const JsVal& opened = get(baseline, "sessionOpened");
  // A disk that went back to the stamp our session opened from has discarded our save.
  if (opened.is_string() && strict_eq(opened, disk_stamp))
    return lost(true, "replaced-by-the-file-we-started-from");
  const Array* chain = get(disk, sop::kEditSessions).if_array();
  // Without a current chain on disk, nothing can be said about ancestry, so the save is not
  // reported lost.
  if (!chain || !ancestry_current(disk)) return lost(false, "no-ancestry");
  // Our stamp anywhere in the disk's chain means the disk was built on our save.
  if (includes(*chain, 0, ours)) return lost(false, "built-on-our-save");
  // This scan finds the last break marker. If the opened stamp does not appear after that break,
  // ancestry cannot be traced; with no break at all, the save is reported lost. For example, in
  // [a, ?, b, opened], opened follows the break, so the result is lost.
  for (std::size_t i = chain->size(); i-- > 0;) {
    if (!is_break((*chain)[i])) continue;
    if (!includes(*chain, i + 1, opened)) return lost(false, "no-ancestry");
    break;
  }
  return lost(true, "replaced-without-building-on-it");
}

bool ancestry_current(const JsVal& doc) {
  const JsVal& stamp = get(doc, sop::kUpdatedAt);
  return doc.is_object() && get(doc, sop::kEditSessions).is_array() && stamp.is_string() &&
         strict_eq(get(doc, sop::kEditSessionsAt), stamp);
}

JsVal chain_from_opened(const JsVal& doc) {
  Array chain = strings_of(get(doc, sop::kEditSessions));
  // Only one marker is appended, so reopening a stale document repeatedly does not stack breaks.
  if (!ancestry_current(doc) && (chain.empty() || !is_break(chain.back())))
    chain.push_back(JsVal::string(Units(kChainBreak)));
  return JsVal::array(std::move(chain));
}

JsVal next_edit_sessions(const JsVal& chain_value, const JsVal& stamp) {
  Array chain = strings_of(chain_value);
  const Units* s = stamp.if_string();
  // A stamp is appended only when it is a non-empty String different from the last entry, so
  // repeated saves of one session add one entry.
  if (s && !s->empty() && (chain.empty() || chain.back().as_string() != *s)) chain.push_back(stamp);
  if (chain.size() <= kChainMax) return JsVal::array(std::move(chain));
  // For example, 66 entries drop the first 2. If either was a break, the first kept entry becomes
  // a break, so ancestry is never read across the gap.
  const std::size_t drop = chain.size() - kChainMax;
  bool dropped_break = false;
  for (std::size_t i = 0; i < drop; ++i) dropped_break = dropped_break || is_break(chain[i]);
  Array kept(std::make_move_iterator(chain.begin() + static_cast<std::ptrdiff_t>(drop)),
             std::make_move_iterator(chain.end()));
  if (dropped_break) kept.front() = JsVal::string(Units(kChainBreak));
  return JsVal::array(std::move(kept));
}

Result<JsVal> build_fork_fields(const JsVal& input, const JsVal& offset) {
  const JsVal& fork_id = get(input, "forkId");
  const JsVal& baseline = get(input, "baseline");
  const JsVal& doc = get(input, "doc");
  const JsVal& change = get(input, "change");

  // The parent is the baseline's document id, else the document's id, else Null.
  JsVal parent_id = truthy(get(baseline, "docId")) ? get(baseline, "docId")
                    : truthy(get(doc, sop::kId))   ? get(doc, sop::kId)
                                                   : JsVal::null();
  // Without a lineage on either side, the fork starts its own lineage named by its id.
  JsVal lineage = truthy(get(baseline, "lineageId"))  ? get(baseline, "lineageId")
                  : truthy(get(doc, sop::kLineageId)) ? get(doc, sop::kLineageId)
                                                      : fork_id;
  const JsVal& base_seq = get(baseline, "versionSeq");
  // A Number "versionSeq" on an Object baseline is advanced by one, for example 4 gives 5;
  // otherwise the sequence is 2.
  const double seq = baseline.is_object() && base_seq.is_number() ? base_seq.as_number() + 1 : 2;
  const Units* change_text = change.if_string();
  JsVal text = change_text && !change_text->empty() ? change : JsVal::ascii(kForkChange);
  Array history;
  // The document's changelog is copied, so the entry appended below does not alter the input.
  if (const Array* log = get(doc, sop::kChangelog).if_array()) history = *log;
  const JsVal& rev = get(baseline, "manifestRev");
  const JsVal& opened = get(baseline, "updatedAt");
  const JsVal& kept_of = get(input, "keptOf");
  const JsVal& now_iso = get(input, "nowIso");

  // "keptOf" overrides the parent as the marker's source. A refusal here, or from local_day below,
  // returns before any field is built.
  MORVID_TRY_INTO(JsVal marker, kept_copy_marker(truthy(kept_of) ? kept_of : parent_id,
                                                 get(input, "keptFrom"), now_iso));
  MORVID_TRY_INTO(Units day, local_day(now_iso, offset));
  const JsVal& version = get(doc, sop::kVersion);
  history.push_back(obj({
      {sop::kVersion, truthy(version) ? version : JsVal::string(Units())},
      {"date", JsVal::string(std::move(day))},
      {"change", std::move(text)},
      {"version_id", fork_id},
  }));
  return obj({
      {sop::kId, fork_id},
      {sop::kLineageId, std::move(lineage)},
      {sop::kParentVersionId, std::move(parent_id)},
      {sop::kParentManifestRev, finite_whole(rev) ? rev : JsVal::null()},
      {sop::kParentOpenedUpdatedAt, opened.is_string() ? opened : JsVal::null()},
      {sop::kKeptCopy, std::move(marker)},
      {sop::kVersionSeq, JsVal::number(seq)},
      {sop::kVersionKind, JsVal::ascii("incremental")},
      {sop::kUpdatedAt, now_iso},
      {sop::kChangelog, JsVal::array(std::move(history))},
  });
}

}  // namespace morvid
