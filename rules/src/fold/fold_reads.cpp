#include "fold/fold_reads.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fold/fold.hpp"

namespace morvid {

namespace {

// The verdict codes, in the order they are counted.
enum Reason : std::uint8_t {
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
  const Units* s = v.if_string();
  return s && !s->empty() ? s : nullptr;
}

bool same_text(const Units* a, const Units* b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

struct EngineVersion {
  UnitsView id;
  double seq;
  const Units* parent;  // the effective parent; null: none
};

// One lineage of the fold's view; it points into the view.
struct Summary {
  UnitsView id;
  std::vector<EngineVersion> versions;
  const Units* current = nullptr;
  bool pending = false;
  bool merged = false;
  bool tombstoned = false;
  bool placed = false;
  const JsVal* folder = &UNDEF;
  const JsVal* stem = &UNDEF;
};

struct DiskVersion {
  UnitsView id;
  const Units* parent;
  double seq;
  bool syncing;
};

std::vector<Summary> summaries(const JsVal& view, const std::unordered_set<UnitsView>& dead) {
  std::vector<Summary> out;
  const Array* lineages = get(view, "lineages").if_array();
  if (!lineages) return out;
  out.reserve(lineages->size());
  for (const JsVal& l : *lineages) {
    const Units* id = l.is_object() ? nonempty(get(l, "lineage_id")) : nullptr;
    if (!id) continue;
    Summary s;
    s.id = *id;
    if (const Array* vs = get(l, "versions").if_array()) {
      s.versions.reserve(vs->size());
      for (const JsVal& v : *vs) {
        const Units* vid = v.is_object() ? nonempty(get(v, "id")) : nullptr;
        if (!vid || dead.count(*vid)) continue;
        const double* seq = get(v, "seq").if_number();
        s.versions.push_back(EngineVersion{*vid, seq ? *seq : 1, nonempty(get(v, "effectiveParent"))});
      }
    }
    s.current = nonempty(get(l, "current"));
    const Array* pending = get(l, "pending").if_array();
    s.pending = pending && !pending->empty();
    s.merged = !get(l, "mergedInto").is_nullish();
    s.tombstoned = truthy(get(l, "tombstoned"));
    const JsVal& placement = get(l, "placement");
    if (placement.is_object() || placement.is_array()) {
      s.placed = true;
      s.folder = &get(placement, "folder");
      s.stem = &get(placement, "stem");
    }
    out.push_back(std::move(s));
  }
  return out;
}

struct Verdict {
  Reason reason = kAgree;
  double missing_in_engine = 0;
  double missing_on_disk = 0;
  double parents = 0;
  double seqs = 0;
};

Verdict compare_lineage(const JsVal& disk, const Summary* e) {
  Verdict v;
  if (!e) return Verdict{kNoRecord};
  if (e->tombstoned) return Verdict{kTombstoned};
  if (e->merged) return Verdict{kMerged};
  if (!e->current && e->pending) return Verdict{kPendingGap};

  const JsVal& listed = get(disk, "versions");
  std::vector<DiskVersion> dv;
  if (const Array* a = listed.if_array()) {
    dv.reserve(a->size());
    for (const JsVal& d : *a) {
      const Units* id = d.is_object() ? nonempty(get(d, "id")) : nullptr;
      if (!id) continue;
      const double* seq = get(d, "seq").if_number();
      // The disk side treats 0 as unset, unlike the engine side: kept as the host compares.
      const bool seq_set = seq && std::isfinite(*seq) && *seq != 0;
      dv.push_back(DiskVersion{*id, nonempty(get(d, "parent")), seq_set ? *seq : 1,
                               truthy(get(d, "syncing"))});
    }
  }
  const std::vector<EngineVersion>& ev = e->versions;

  // The first entry of each id, and for every entry the first entry of its id, so that one
  // look-up per disk version finds both what the disk lacks and what the engine lacks.
  std::unordered_map<UnitsView, std::size_t> ev_index;
  std::vector<std::size_t> first_of;
  if (!dv.empty() && !ev.empty()) {
    ev_index.reserve(ev.size());
    first_of.reserve(ev.size());
    for (std::size_t i = 0; i < ev.size(); ++i)
      first_of.push_back(ev_index.try_emplace(ev[i].id, i).first->second);
  }
  if (!dv.empty()) {
    if (ev.empty()) {
      for (const DiskVersion& d : dv) v.missing_in_engine += d.syncing ? 0 : 1;
    } else {
      std::vector<char> on_disk(ev.size(), 0);  // by first entry of an id
      for (const DiskVersion& d : dv) {
        auto it = ev_index.find(d.id);
        if (it != ev_index.end()) on_disk[it->second] = 1;
        else if (!d.syncing) ++v.missing_in_engine;
      }
      if (listed.is_array())
        for (std::size_t i = 0; i < ev.size(); ++i) v.missing_on_disk += on_disk[first_of[i]] ? 0 : 1;
    }
  } else if (listed.is_array()) {
    v.missing_on_disk = static_cast<double>(ev.size());
  }
  for (const DiskVersion& d : dv) {
    if (d.syncing) continue;
    auto it = ev_index.find(d.id);
    if (it == ev_index.end()) continue;
    const EngineVersion& x = ev[it->second];
    if (!same_text(d.parent, x.parent)) ++v.parents;
    if (!(d.seq == x.seq)) ++v.seqs;  // NaN is unequal
  }

  const Units* current = nonempty(get(disk, "current"));
  if (current ? !same_text(current, e->current) : e->current != nullptr) {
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
    if ((p.is_object() || p.is_array()) && e->placed &&
        !(get(p, "folder") == *e->folder && get(p, "stem") == *e->stem))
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
  put(o, "lineage_id", JsVal::string(id));
  put(o, "reason", JsVal::ascii(kReasonNames[v.reason]));
  put(o, "missing_in_engine", JsVal::number(v.missing_in_engine));
  put(o, "missing_on_disk", JsVal::number(v.missing_on_disk));
  put(o, "parents", JsVal::number(v.parents));
  put(o, "seqs", JsVal::number(v.seqs));
  return JsVal::object(std::move(o));
}

}  // namespace

JsVal compare_js(JsVal records, const JsVal& reads, const JsVal& options) {
  const FoldOut fold = fold_full(std::move(records));
  std::unordered_set<UnitsView> dead(fold.tombstoned_versions.begin(),
                                     fold.tombstoned_versions.end());
  const std::vector<Summary> engine = summaries(fold.view, dead);
  std::unordered_map<UnitsView, const Summary*> by_id;
  by_id.reserve(engine.size());
  for (const Summary& s : engine) by_id.try_emplace(s.id, &s);

  Array out;
  std::array<double, kReasonCount> counts{};
  auto add = [&](UnitsView id, const Verdict& v) {
    out.push_back(record_of(id, v));
    ++counts[v.reason];
  };

  std::unordered_set<UnitsView> named;
  if (const Array* list = reads.if_array()) {
    for (const JsVal& d : *list) {
      const Units* id = d.is_object() ? nonempty(get(d, "lineage_id")) : nullptr;
      if (!id || !named.insert(*id).second) continue;
      auto it = by_id.find(*id);
      add(*id, compare_lineage(d, it == by_id.end() ? nullptr : it->second));
    }
  }
  if (options.is_object() && truthy(get(options, "all"))) {
    for (const Summary& s : engine) {
      if (named.count(s.id) || s.merged || s.tombstoned) continue;
      Verdict v{kNotOnDisk};
      v.missing_on_disk = static_cast<double>(s.versions.size());
      add(s.id, v);
    }
  }

  Object tally;
  tally.reserve(kReasonCount);
  for (std::size_t r = 0; r < kReasonCount; ++r) put(tally, kReasonNames[r], JsVal::number(counts[r]));
  const double total = static_cast<double>(out.size());
  Object result;
  put(result, "lineages", JsVal::array(std::move(out)));
  put(result, "counts", JsVal::object(std::move(tally)));
  put(result, "agreed", JsVal::number(counts[kAgree]));
  put(result, "total", JsVal::number(total));
  return JsVal::object(std::move(result));
}

}  // namespace morvid
