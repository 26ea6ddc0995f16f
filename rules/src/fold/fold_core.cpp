// The fold's bookkeeping over its integer tables: records accepted and ordered, each applied,
// then merges, edge overrides and splits, then every lineage settled.
#include <algorithm>
#include <array>
#include <cmath>

#include "documents/sop_doc.hpp"
#include "fold/fold_tables.hpp"
#include "fold/fold_walk.hpp"
#include "value/string_of.hpp"

namespace morvid::fold {

// Creates the lineage on first use and remembers its index in the symbol's info, so later calls
// return the same index. The `emplace_back` can move the `lineages` vector, so callers must not
// hold a `Lineage&` across this call.
std::uint32_t Tables::lineage_of(std::uint32_t id) {
  SymInfo& i = info(id);
  if (i.lineage != kNone) return i.lineage;
  i.lineage = static_cast<std::uint32_t>(lineages.size());
  lineages.emplace_back().id = id;
  return i.lineage;
}

// Fixed codes for each kind; an unhandled type appends its text, e.g. type "foo" gives
// "unhandled-type:foo".
Units reason_text(const Tables& t, const Dropped& d) {
  switch (d.kind) {
    case Dropped::NoHash:
      return ascii_units("no-hash");
    case Dropped::NoSubject:
      return ascii_units("no-subject");
    case Dropped::BadLc:
      return ascii_units("bad-lc");
    case Dropped::VersionMissingIds:
      return ascii_units("version-missing-ids");
    case Dropped::UnhandledType:
      break;
  }
  Units r = ascii_units("unhandled-type:");
  r += t.text(d.type);
  return r;
}

namespace {

// Borrows from the records: `hash` and the three pointers refer into the input array, which must
// outlive the fold.
struct Accepted {
  double lc;
  UnitsView hash;
  std::uint32_t hash_sym;
  const JsVal* type;
  const JsVal* subject;
  const JsVal* device;
};

// Symbols of the merge record's hash and of the keeper and consumed lineage ids.
struct MergeRead {
  std::uint32_t hash;
  std::uint32_t keeper;
  std::uint32_t consumed;
};

struct EdgeBatch {
  // `edges` points into a record's subject, so the records must outlive the fold.
  std::uint32_t merge_read;  // the merge read it came with, kNone for unmerge and split
  const Array* edges;
};

// Example: 0 and 3 pass; 2.5, -1, NaN, Infinity and the String "3" fail.
bool valid_lc(const JsVal& v) {
  const double* x = v.if_number();
  // -0 passes: it is not below 0.
  return x && std::isfinite(*x) && std::trunc(*x) == *x && *x >= 0;
}

// Points each of `out` at the value of the first entry keyed `keys[i]` (UNDEF when there is
// none or `v` is not an Object), in one pass over the entries.
template <std::size_t N>
void pick(const JsVal& v, const std::array<std::string_view, N>& keys,
          std::array<const JsVal*, N>& out) {
  // `&UNDEF` marks an unfilled slot, so for a repeated key only its first entry is taken.
  out.fill(&UNDEF);
  const Object* o = v.if_object();
  if (!o) return;
  for (const Entry& e : *o)
    for (std::size_t i = 0; i < N; ++i)
      if (out[i] == &UNDEF && equals_ascii(e.key, keys[i])) {
        out[i] = &e.value;
        break;
      }
}

// The fields of a record the fold reads.
struct RecordFields {
  // Key order matches the accessor indices below: hash 0, subject 1, lc 2, type 3, device_id 4.
  static constexpr std::array<std::string_view, 5> kKeys = {"hash", "subject", "lc", "type",
                                                            "device_id"};
  std::array<const JsVal*, 5> at;
  explicit RecordFields(const JsVal& rec) { pick(rec, kKeys, at); }
  const JsVal& hash() const { return *at[0]; }
  const JsVal& subject() const { return *at[1]; }
  const JsVal& lc() const { return *at[2]; }
  const JsVal* type() const { return at[3]; }
  const JsVal* device() const { return at[4]; }
};

// Applies each accepted record once, collecting merges, edge batches and splits as it goes. These
// are then applied in a fixed order after all records, so a later unmerge still cancels an earlier
// merge.
class Fold {
 public:
  explicit Fold(Tables& t) : t_(t) {}
  void run(const JsVal& records);

 private:
  std::vector<Accepted> accept(const JsVal& records);
  // The symbol of string_of(v), without a copy when `v` is a String.
  std::uint32_t sym_of(const JsVal& v) {
    // A String is interned from its own text; any other value is converted with `string_of` and
    // that new text is handed over.
    if (const Units* s = v.if_string()) return t_.texts.intern(*s);
    return t_.texts.intern_owned(string_of(v));
  }
  void record(const Accepted& a);
  void device_hello(const JsVal& subject, double lc);
  void version(const JsVal& subject, const JsVal* device, std::uint32_t hash, double lc);
  void add_batch(const JsVal& edges, std::uint32_t merge_read) {
    // Non-array edges add no batch; the batch points into the record, not a copy.
    if (const Array* a = edges.if_array()) batches_.push_back(EdgeBatch{merge_read, a});
  }
  bool unmerged(std::uint32_t hash) const {
    // A symbol that never got info counts as not unmerged.
    const SymInfo* i = t_.info_if(hash);
    return i && i->unmerged;
  }
  void apply_merges();
  void apply_overrides();
  void apply_splits();

  Tables& t_;
  std::vector<MergeRead> merges_;
  std::vector<EdgeBatch> batches_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> splits_;  // source lineage, version id
};

std::vector<Accepted> Fold::accept(const JsVal& records) {
  std::vector<Accepted> out;
  const Array* list = records.if_array();
  if (!list) return out;
  out.reserve(list->size());
  for (const JsVal& rec : *list) {
    const RecordFields r(rec);
    // A falsy record, or one whose hash is not a non-empty String, is dropped with no hash symbol.
    if (!truthy(rec) || !is_nonempty_string(r.hash())) {
      t_.dropped.push_back(Dropped{Dropped::NoHash, kNone});
      continue;
    }
    const UnitsView hash = r.hash().as_string();
    const std::uint32_t sym = t_.texts.intern(hash);
    // The subject must be an Object or an Array; a scalar is dropped as no-subject.
    if (!r.subject().is_object() && !r.subject().is_array()) {
      t_.dropped.push_back(Dropped{Dropped::NoSubject, sym});
      continue;
    }
    if (!valid_lc(r.lc())) {
      t_.dropped.push_back(Dropped{Dropped::BadLc, sym});
      continue;
    }
    // A dropped record never blocks a later valid one with its hash: only accepted ones count.
    SymInfo& i = t_.info(sym);
    // A repeated hash is skipped silently: only the first accepted copy counts, and the repeat is
    // not listed as dropped.
    if (i.accepted) continue;
    i.accepted = true;
    out.push_back(Accepted{r.lc().as_number(), hash, sym, r.type(), &r.subject(), r.device()});
  }
  // Hashes are distinct by now, so this order is total and any sort gives the stable one.
  std::sort(out.begin(), out.end(), [](const Accepted& a, const Accepted& b) {
    // Example: lc 2 sorts before lc 5; at equal lc, hash "a1" sorts before "b0" by text
    // comparison.
    if (a.lc != b.lc) return a.lc < b.lc;
    return a.hash < b.hash;
  });
  return out;
}

void Fold::device_hello(const JsVal& subject, double lc) {
  const std::uint32_t id = sym_of(get(subject, "device_id"));
  const JsVal& app = get(subject, "app_version");
  // A falsy app version is stored as the empty text.
  const std::uint32_t app_sym = truthy(app) ? sym_of(app) : t_.texts.empty_text();
  SymInfo& i = t_.info(id);
  // A known device is updated in place; records arrive in lc order, so the latest hello sets the
  // app version and lc.
  if (i.device != kNone) {
    t_.devices[i.device].app_version = app_sym;
    t_.devices[i.device].lc = lc;
    return;
  }
  i.device = static_cast<std::uint32_t>(t_.devices.size());
  t_.devices.push_back(Device{id, app_sym, lc});
}

// The subject fields a "version" record is read for.
struct VersionFields {
  static constexpr std::array<std::string_view, 5> kKeys = {
      sop::kLineageId, "version_id", sop::kParentVersionId, "content_sha256", "seq"};
  std::array<const JsVal*, 5> at;
  explicit VersionFields(const JsVal& subject) { pick(subject, kKeys, at); }
  const JsVal& lineage_id() const { return *at[0]; }
  const JsVal& version_id() const { return *at[1]; }
  const JsVal& parent() const { return *at[2]; }
  const JsVal& content() const { return *at[3]; }
  const JsVal& seq() const { return *at[4]; }
};

void Fold::version(const JsVal& subject, const JsVal* device, std::uint32_t hash, double lc) {
  const VersionFields f(subject);
  // Both ids must be non-empty Strings, or the record is dropped as version-missing-ids.
  if (!is_nonempty_string(f.lineage_id()) || !is_nonempty_string(f.version_id())) {
    t_.dropped.push_back(Dropped{Dropped::VersionMissingIds, hash});
    return;
  }
  const std::uint32_t at = t_.lineage_of(t_.texts.intern(f.lineage_id().as_string()));
  const std::uint32_t id = t_.texts.intern(f.version_id().as_string());
  const auto index = static_cast<std::uint32_t>(t_.lineages[at].entries.size());
  // `try_emplace` returns the index already stored for this (lineage, version) pair, so a repeat
  // version in the same lineage is ignored and the first in processing order stays.
  if (t_.entry_at.try_emplace(pair_key(at, id), index) != index) return;
  Node n;
  n.id = id;
  n.hash = hash;
  // Only null makes a root; a missing field gives the host's String(undefined).
  if (!f.parent().is_null()) n.parent = sym_of(f.parent());
  n.content = f.content().if_string();
  n.device = device;
  const double* seq = f.seq().if_number();
  // A missing, non-number or non-finite seq becomes 1.
  n.seq = seq && std::isfinite(*seq) ? *seq : 1;
  n.lc = lc;
  const auto pos = static_cast<std::uint32_t>(t_.nodes.size());
  t_.nodes.push_back(n);
  SymInfo& i = t_.info(id);
  // Nodes with the same version id are chained through `next_same_id`, across lineages, so
  // `apply_overrides` can reach them all.
  if (i.first_node == kNone) i.first_node = pos;
  else t_.nodes[i.last_node].next_same_id = pos;
  i.last_node = pos;
  t_.lineages[at].entries.push_back(pos);
}

void Fold::record(const Accepted& a) {
  const double lc = a.lc;
  if (lc > t_.max_lc) t_.max_lc = lc;  // every accepted record counts, whatever its type
  const JsVal& type = *a.type;
  const JsVal& subject = *a.subject;
  const Units* name = type.if_string();
  // A non-String type leaves `name` null, so it reaches the unhandled-type branch with its
  // `string_of` text.
  const UnitsView kind = name ? UnitsView(*name) : UnitsView();
  if (name && equals_ascii(kind, "version")) {
    version(subject, a.device, a.hash_sym, lc);
  } else if (name && equals_ascii(kind, "device.hello")) {
    device_hello(subject, lc);
  } else if (name && equals_ascii(kind, "placement")) {
    const JsVal& id = get(subject, sop::kLineageId);
    if (!is_nonempty_string(id)) return;
    const std::uint32_t at = t_.lineage_of(t_.texts.intern(id.as_string()));
    auto part = [&](std::string_view key) {
      const JsVal& v = get(subject, key);
      // A null or undefined part becomes the empty text; any other value becomes its `string_of`
      // text.
      return v.is_nullish() ? t_.texts.empty_text() : sym_of(v);
    };
    const std::uint32_t folder = part("folder");
    const std::uint32_t stem = part("stem");
    Lineage& line = t_.lineages[at];
    line.placed = true;
    line.folder = folder;
    line.stem = stem;
  } else if (name && equals_ascii(kind, "merge")) {
    const std::uint32_t keeper = sym_of(get(subject, "keeper_lineage"));
    const std::uint32_t consumed = sym_of(get(subject, "consumed_lineage"));
    merges_.push_back(MergeRead{a.hash_sym, keeper, consumed});
    // The batch remembers the index of the merge just pushed, so its edges are skipped if that
    // merge is later unmerged.
    add_batch(get(subject, "edges"), static_cast<std::uint32_t>(merges_.size() - 1));
  } else if (name && equals_ascii(kind, "unmerge")) {
    // Marks the named merge record's hash; merges are applied only after all records, so the mark
    // works whatever the order of the two records.
    t_.info(sym_of(get(subject, "merge_record"))).unmerged = true;
    add_batch(get(subject, "edges"), kNone);
  } else if (name && equals_ascii(kind, "split")) {
    const JsVal& fresh = get(subject, "new_lineage_id");
    // Creates the new lineage even though it has no entries yet.
    if (is_nonempty_string(fresh)) t_.lineage_of(t_.texts.intern(fresh.as_string()));
    const Units* version_id = get(subject, "version_id").if_string();
    const Units* source = get(subject, "source_lineage").if_string();
    const JsVal& edges = get(subject, "edges");
    // The split is queued only with a String version id, a String source and array edges; its
    // edges are batched either way.
    if (version_id && source && edges.is_array())
      splits_.emplace_back(t_.texts.intern(*source), t_.texts.intern(*version_id));
    add_batch(edges, kNone);
  } else if (name && equals_ascii(kind, "folder.create")) {
    const JsVal& folder = get(subject, "folder");
    if (!is_nonempty_string(folder)) return;
    const std::uint32_t sym = t_.texts.intern(folder.as_string());
    SymInfo& i = t_.info(sym);
    // A folder created twice is listed once, at its first creation.
    if (i.folder) return;
    i.folder = true;
    t_.folders.push_back(sym);
  } else if (name && equals_ascii(kind, "tombstone")) {
    const std::uint32_t id = sym_of(get(subject, "target_id"));
    const JsVal& target = get(subject, "target_kind");
    if (is_string_eq(target, "version")) {
      SymInfo& i = t_.info(id);
      // Only the first tombstone of a version sets its order.
      if (i.tomb_order != kNone) return;
      i.tomb_order = static_cast<std::uint32_t>(t_.tombstoned_versions.size());
      t_.tombstoned_versions.push_back(id);
    } else if (is_string_eq(target, "lineage")) {
      t_.info(id).dead_lineage = true;
    }
  } else {
    t_.dropped.push_back(Dropped{Dropped::UnhandledType, a.hash_sym, sym_of(type)});
  }
}

void Fold::apply_merges() {
  for (const MergeRead& m : merges_) {
    if (unmerged(m.hash)) continue;
    const std::uint32_t k = t_.find_lineage(m.keeper);
    const std::uint32_t c = t_.find_lineage(m.consumed);
    // A merge naming an unknown lineage, or the same lineage twice, does nothing.
    if (k == kNone || c == kNone || k == c) continue;
    Lineage& keeper = t_.lineages[k];
    const Lineage& consumed = t_.lineages[c];
    for (std::uint32_t pos : consumed.entries) {
      const auto index = static_cast<std::uint32_t>(keeper.entries.size());
      // A consumed version already present in the keeper by id is not added again; the consumed
      // lineage keeps its own entries.
      if (t_.entry_at.try_emplace(pair_key(k, t_.nodes[pos].id), index) == index)
        keeper.entries.push_back(pos);
    }
    t_.lineages[c].merged_into = keeper.id;
    keeper.absorbed.push_back(consumed.id);
  }
}

void Fold::apply_overrides() {
  // The last element naming a version id wins. Each override touches only the versions of its
  // own id, so the order in which different ids are applied does not matter.
  std::vector<const JsVal*> last(t_.texts.size(), nullptr);
  // Ids are listed in the order they were first named, so each override is applied once.
  std::vector<std::uint32_t> named;
  for (const EdgeBatch& b : batches_) {
    if (b.merge_read != kNone && unmerged(merges_[b.merge_read].hash)) continue;
    for (const JsVal& e : *b.edges) {
      if (!e.is_object()) continue;
      const JsVal& id = get(e, "version_id");
      if (!is_nonempty_string(id)) continue;
      const std::uint32_t sym = t_.texts.find(id.as_string());
      // `find`, not `intern`, so ids the fold never saw add no symbols; the size check guards
      // symbols beyond `last`.
      if (sym == kNone || sym >= last.size()) continue;
      const SymInfo* i = t_.info_if(sym);
      // Only ids that have at least one version node are overridden.
      if (!i || i->first_node == kNone) continue;
      if (!last[sym]) named.push_back(sym);
      last[sym] = &e;
    }
  }
  for (std::uint32_t sym : named) {
    const JsVal& e = *last[sym];
    const JsVal& parent = get(e, sop::kParentVersionId);
    const std::uint32_t parent_sym =
        is_nonempty_string(parent) ? t_.texts.intern(parent.as_string()) : kNone;
    const double* seq = get(e, "seq").if_number();
    // A seq is taken only if it is an integer of at least 1, e.g. 2; with 0 or 1.5 the node keeps
    // its seq.
    const bool seq_ok = seq && std::isfinite(*seq) && std::trunc(*seq) == *seq && *seq >= 1;
    // Every node with this id, in any lineage, gets the same parent and seq.
    for (std::uint32_t pos = t_.syms[sym].first_node; pos != kNone; pos = t_.nodes[pos].next_same_id) {
      Node& n = t_.nodes[pos];
      n.parent = parent_sym;
      if (seq_ok) n.seq = *seq;
    }
  }
}

void Fold::apply_splits() {
  // Removing is all a split does here, so each lineage is filtered once at the end.
  std::vector<std::uint32_t> touched;
  for (const auto& [source, version_id] : splits_) {
    const std::uint32_t at = t_.find_lineage(source);
    if (at == kNone) continue;
    const std::uint64_t key = pair_key(at, version_id);
    // A split of a version the lineage does not hold does nothing.
    if (t_.entry_at.find(key) == kNone) continue;
    // The pair is marked removed here; the lineage's entries are rebuilt below.
    t_.entry_at.set(key, kNone);
    touched.push_back(at);
  }
  // Sorting and de-duplicating means each touched lineage is rebuilt once, however many splits
  // named it.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (std::uint32_t at : touched) {
    Lineage& line = t_.lineages[at];
    std::vector<std::uint32_t> kept;
    kept.reserve(line.entries.size());
    for (std::uint32_t pos : line.entries) {
      const std::uint64_t key = pair_key(at, t_.nodes[pos].id);
      if (t_.entry_at.find(key) == kNone) continue;
      // Survivors are renumbered so `entry_at` matches their new positions in `entries`.
      t_.entry_at.set(key, static_cast<std::uint32_t>(kept.size()));
      kept.push_back(pos);
    }
    line.entries = std::move(kept);
  }
}

void Fold::run(const JsVal& records) {
  // Order matters: all records first, then merges, overrides and splits, each reading what the
  // previous steps built.
  const std::vector<Accepted> accepted = accept(records);
  t_.nodes.reserve(accepted.size());
  for (const Accepted& a : accepted) record(a);
  apply_merges();
  apply_overrides();
  apply_splits();
  // Gives every interned symbol an info slot, including ones interned after their info was last
  // grown, before `dead_lineage` is read.
  t_.syms.resize(t_.texts.size());
  for (std::uint32_t at = 0; at < t_.lineages.size(); ++at) {
    Lineage& line = t_.lineages[at];
    // A lineage is tombstoned when any "lineage" tombstone named its id, whenever that record
    // came.
    line.tombstoned = t_.syms[line.id].dead_lineage;
    settle_lineage(t_, at);
  }
}

}  // namespace

void fold_tables(const JsVal& records, Tables& t) {
  Fold(t).run(records);
}

}  // namespace morvid::fold
