/*
 * Checks the engine's fold of the records against the host's disk reads, one lineage at a time.
 * compare_js folds once, then hands each disk read with a new lineage_id to compare_lineage
 * together with the fold lineage of that id. The lineage is found through Interner::find, so the
 * disk texts never add symbols. compare_lineage fills every count and picks one reason: the first
 * check that fails, in a fixed order. record_of turns the verdict into an object, and the counts
 * are tallied by reason.
 */
#include "fold/fold_reads.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "documents/sop_doc.hpp"
#include "fold/fold_tables.hpp"

namespace morvid {

namespace {

// The verdict codes, in the order they are counted.
enum Reason : std::uint8_t {
  // The enum value indexes both kReasonNames and the counts array, and kReasonCount sizes both.
  kAgree,
  kNoRecord,
  kTombstoned,
  kMerged,
  kPendingGap,
  kCurrentDiffers,
  kMissingInEngine,
  kMissingOnDisk,
  kParentDiffers,
  kSeqDiffers,
  kPlacementDiffers,
  kNotOnDisk,
  kReasonCount
};

// The names must follow the enum's order; the array is sized by kReasonCount.
constexpr std::array<std::string_view, kReasonCount> kReasonNames = {
    "agree",
    "engine-has-no-record",
    "engine-sees-tombstoned",
    "engine-sees-merged",
    "engine-pending-gap",
    "current-differs",
    "version-missing-in-engine",
    "version-missing-on-disk",
    "parent-differs",
    "seq-differs",
    "placement-differs",
    "engine-lineage-not-on-disk",
};

// A non-empty String, or null.
const Units* nonempty(const JsVal& v) {
  // A non-String and an empty String both read as absent.
  const Units* s = v.if_string();
  return s && !s->empty() ? s : nullptr;
}

struct DiskVersion {
  const Units* parent;     // null: none
  // kNone when the id is unknown to the fold, is not in this lineage, or is tombstoned.
  std::uint32_t entry;     // index into the engine lineage's entries of a live version; kNone
  // This is 1 when the disk seq is missing, non-finite or 0.
  double seq;
  bool syncing;
};

struct Verdict {
  Reason reason = kAgree;
  double missing_in_engine = 0;
  double missing_on_disk = 0;
  double parents = 0;
  double seqs = 0;
};

// The versions the comparison sees of a fold lineage: its entries that are not tombstoned.
std::size_t live_count(const fold::Tables& t, const fold::Lineage& line) {
  std::size_t n = 0;
  for (std::uint32_t pos : line.entries) n += t.dead_version(t.nodes[pos].id) ? 0 : 1;
  return n;
}

// `at`: the fold's lineage of the disk read's id, or kNone.
Verdict compare_lineage(const JsVal& disk, const fold::Tables& t, std::uint32_t at) {
  using fold::kNone;
  Verdict v;
  // Early verdicts carry zero counts. They are checked in order: no record, tombstoned, merged,
  // and pending with no current.
  if (at == kNone) return Verdict{kNoRecord};
  const fold::Lineage& line = t.lineages[at];
  if (line.tombstoned) return Verdict{kTombstoned};
  if (line.merged_into != kNone) return Verdict{kMerged};
  if (line.current == kNone && !line.pending.empty()) return Verdict{kPendingGap};

  const JsVal& listed = get(disk, "versions");
  std::vector<DiskVersion> dv;
  if (const Array* a = listed.if_array()) {
    dv.reserve(a->size());
    for (const JsVal& d : *a) {
      // Entries that are not objects, or have no non-empty id, are skipped without counting.
      const Units* id = d.is_object() ? nonempty(get(d, sop::kId)) : nullptr;
      if (!id) continue;
      const double* seq = get(d, "seq").if_number();
      // The disk side treats 0 as unset, unlike the engine side: kept as the host compares.
      const bool seq_set = seq && std::isfinite(*seq) && *seq != 0;
      // Using find rather than intern leaves the tables unchanged. An id the fold never saw
      // becomes kNone.
      const std::uint32_t sym = t.texts.find(*id);
      std::uint32_t entry = sym == kNone ? kNone : t.entry_index(at, sym);
      if (entry != kNone && t.dead_version(sym)) entry = kNone;
      dv.push_back(DiskVersion{nonempty(get(d, "parent")), entry, seq_set ? *seq : 1,
                               truthy(get(d, "syncing"))});
    }
  }
  const std::size_t ev = live_count(t, line);
  if (!dv.empty()) {
    // With no live engine version, every non-syncing disk version counts as missing in the engine.
    if (ev == 0) {
      for (const DiskVersion& d : dv) v.missing_in_engine += d.syncing ? 0 : 1;
    } else {
      // Marks the engine entries that the disk names. Each live entry left unmarked counts as
      // missing on disk. For example, 3 live entries with 2 named gives 1.
      std::vector<char> on_disk(line.entries.size(), 0);
      for (const DiskVersion& d : dv) {
        if (d.entry != kNone) on_disk[d.entry] = 1;
        else if (!d.syncing) ++v.missing_in_engine;
      }
      if (listed.is_array())
        for (std::size_t i = 0; i < line.entries.size(); ++i)
          if (!on_disk[i] && !t.dead_version(t.nodes[line.entries[i]].id)) ++v.missing_on_disk;
    }
  } else if (listed.is_array()) {
    // A versions array with no usable entry counts every live version as missing on disk. A
    // missing versions key counts none.
    v.missing_on_disk = static_cast<double>(ev);
  }
  // An effective parent equal to the empty text (symbol 0) counts as no parent, the same as kNone.
  const std::uint32_t empty = t.texts.empty_text();
  for (const DiskVersion& d : dv) {
    if (d.syncing || d.entry == kNone) continue;
    const fold::Node& x = t.nodes[line.entries[d.entry]];
    const bool engine_parent = x.effective != kNone && x.effective != empty;
    // When both sides have a parent the texts are compared; otherwise they differ only when
    // exactly one side has a parent.
    const bool differs = d.parent && engine_parent ? *d.parent != t.text(x.effective)
                                                   : (d.parent != nullptr) != engine_parent;
    if (differs) ++v.parents;
    if (!(d.seq == x.seq)) ++v.seqs;  // NaN is unequal
  }

  const Units* current = nonempty(get(disk, "current"));
  // A disk current differs when the engine has no current or a different id. An absent disk
  // current differs when the engine has one.
  if (current ? line.current == kNone || *current != t.text(t.nodes[line.current].id)
              : line.current != kNone) {
    v.reason = kCurrentDiffers;
  } else if (v.missing_in_engine > 0) {
    v.reason = kMissingInEngine;
  } else if (v.missing_on_disk > 0) {
    v.reason = kMissingOnDisk;
  } else if (v.parents > 0) {
    v.reason = kParentDiffers;
  } else if (v.seqs > 0) {
    v.reason = kSeqDiffers;
  } else {
    const JsVal& p = get(disk, "placement");
    auto same = [&](std::string_view key, std::uint32_t text) {
      const Units* s = get(p, key).if_string();
      return s && *s == t.text(text);
    };
    // Placement is checked only when the other checks agree, the disk placement is an object or
    // array, and the engine lineage is placed. A missing or non-String folder or stem counts as
    // different.
    if ((p.is_object() || p.is_array()) && line.placed &&
        !(same("folder", line.folder) && same("stem", line.stem)))
      v.reason = kPlacementDiffers;
  }
  return v;
}

void put(Object& o, std::string_view key, JsVal v) {
  o.push_back(Entry{ascii_units(key), std::move(v)});
}

JsVal record_of(UnitsView id, const Verdict& v) {
  Object o;
  o.reserve(6);
  put(o, sop::kLineageId, JsVal::string(id));
  put(o, "reason", JsVal::ascii(kReasonNames[v.reason]));
  put(o, "missing_in_engine", JsVal::number(v.missing_in_engine));
  put(o, "missing_on_disk", JsVal::number(v.missing_on_disk));
  put(o, "parents", JsVal::number(v.parents));
  put(o, "seqs", JsVal::number(v.seqs));
  return JsVal::object(std::move(o));
}

}  // namespace

JsVal compare_js(const JsVal& records, const JsVal& reads, const JsVal& options) {
  fold::Tables t;
  fold::fold_tables(records, t);

  Array out;
  std::array<double, kReasonCount> counts{};
  // Appends the record and raises its reason's count.
  auto add = [&](UnitsView id, const Verdict& v) {
    out.push_back(record_of(id, v));
    ++counts[v.reason];
  };

  // The views point into `reads`, which outlives the set. Only the first read of each lineage_id
  // is compared.
  std::unordered_set<UnitsView> named;
  std::vector<char> line_named(t.lineages.size(), 0);
  if (const Array* list = reads.if_array()) {
    for (const JsVal& d : *list) {
      const Units* id = d.is_object() ? nonempty(get(d, sop::kLineageId)) : nullptr;
      if (!id || !named.insert(*id).second) continue;
      const std::uint32_t sym = t.texts.find(*id);
      // An id text the fold never saw, or one that is not a lineage, gives kNone and so the
      // engine-has-no-record verdict.
      const std::uint32_t at = sym == fold::kNone ? fold::kNone : t.find_lineage(sym);
      if (at != fold::kNone) line_named[at] = 1;
      add(*id, compare_lineage(d, t, at));
    }
  }
  if (options.is_object() && truthy(get(options, "all"))) {
    for (std::uint32_t at = 0; at < t.lineages.size(); ++at) {
      const fold::Lineage& line = t.lineages[at];
      if (line_named[at] || line.merged_into != fold::kNone || line.tombstoned) continue;
      Verdict v{kNotOnDisk};
      // Only live versions are counted. For example, 4 entries with one tombstoned gives 3.
      v.missing_on_disk = static_cast<double>(live_count(t, line));
      add(t.text(line.id), v);
    }
  }

  Object tally;
  tally.reserve(kReasonCount);
  // Every code gets a count, zeros included.
  for (std::size_t r = 0; r < kReasonCount; ++r) put(tally, kReasonNames[r], JsVal::number(counts[r]));
  // The total includes the lineages added by "all".
  const double total = static_cast<double>(out.size());
  Object result;
  put(result, "lineages", JsVal::array(std::move(out)));
  put(result, "counts", JsVal::object(std::move(tally)));
  put(result, "agreed", JsVal::number(counts[kAgree]));
  put(result, "total", JsVal::number(total));
  return JsVal::object(std::move(result));
}

}  // namespace morvid
