#include "fold/fold.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "fold/fold_tables.hpp"
#include "fold/fold_walk.hpp"
#include "value/string_of.hpp"

namespace morvid {

namespace fold {

std::uint32_t Tables::lineage_of(Units&& id) {
  if (std::uint32_t at = find_lineage(id); at != kNone) return at;
  const auto at = static_cast<std::uint32_t>(lineages.size());
  lineages.emplace_back().id = std::move(id);
  lineage_index.emplace(lineages.back().id, at);
  return at;
}

std::uint32_t Tables::find_lineage(UnitsView id) const {
  auto it = lineage_index.find(id);
  return it == lineage_index.end() ? kNone : it->second;
}

std::uint32_t Tables::add_node(Node&& node) {
  const auto at = static_cast<std::uint32_t>(nodes.size());
  nodes.push_back(std::move(node));
  auto [it, fresh] = version_index.try_emplace(nodes.back().id, at, at);
  if (!fresh) {
    nodes[it->second.second].next_same_id = at;
    it->second.second = at;
  }
  return at;
}

}  // namespace fold

namespace {

using fold::kNone;
using fold::Lineage;
using fold::Node;

// Moves a field out of a record the fold owns (Undefined when absent or not an Object).
JsVal take(JsVal& v, std::string_view key) {
  JsVal* f = find(v, key);
  return f ? std::exchange(*f, JsVal()) : JsVal();
}

// string_of, moving a String instead of copying it.
Units text_of(JsVal&& v) {
  if (v.is_string()) return std::move(v.as_string());
  return string_of(v);
}

Units text(std::string_view ascii) { return ascii_units(ascii); }

void put(Object& o, std::string_view key, JsVal v) { o.push_back(Entry{text(key), std::move(v)}); }

JsVal string_or_null(std::optional<Units>&& s) {
  return s ? JsVal::string(std::move(*s)) : JsVal::null();
}

struct Accepted {
  double lc;
  JsVal* rec;
  const Units* hash;
};

struct MergeRead {
  Units hash;
  Units keeper;
  Units consumed;
};

struct EdgeBatch {
  std::uint32_t merge_read;  // the merge read it came with, kNone for unmerge and split
  Array edges;
};

class Fold {
 public:
  FoldOut run(JsVal records);

 private:
  std::vector<Accepted> accept(JsVal& records);
  void drop(JsVal hash, Units reason) {
    Object o;
    put(o, "hash", std::move(hash));
    put(o, "reason", JsVal::string(std::move(reason)));
    dropped_.push_back(JsVal::object(std::move(o)));
  }
  void record(JsVal& rec, Units&& hash, double lc);
  void device_hello(JsVal& subject, double lc);
  void version(JsVal& rec, JsVal& subject, Units&& hash, double lc);
  void add_batch(JsVal&& edges, std::uint32_t merge_read) {
    if (Array* a = edges.if_array()) batches_.push_back(EdgeBatch{merge_read, std::move(*a)});
  }
  void apply_merges();
  void apply_overrides();
  void apply_splits();
  JsVal lineage_view(Lineage& line);
  JsVal version_view(Node& n);

  fold::Tables t_;
  Array dropped_;
  double max_lc_ = 0;
  std::deque<std::pair<Units, JsVal>> devices_;
  std::unordered_map<UnitsView, std::size_t> device_index_;
  fold::OrderedSet folders_;
  std::vector<MergeRead> merges_;
  std::unordered_set<Units> unmerged_;
  std::vector<EdgeBatch> batches_;
  std::vector<std::pair<Units, Units>> splits_;  // source lineage, version id
  std::unordered_set<Units> tombstoned_lineages_;
};

bool valid_lc(const JsVal& v) {
  const double* x = v.if_number();
  // -0 passes: it is not below 0.
  return x && std::isfinite(*x) && std::trunc(*x) == *x && *x >= 0;
}

std::vector<Accepted> Fold::accept(JsVal& records) {
  std::vector<Accepted> out;
  Array* list = records.if_array();
  if (!list) return out;
  std::unordered_set<UnitsView> seen;
  seen.reserve(list->size());
  out.reserve(list->size());
  for (JsVal& rec : *list) {
    if (!truthy(rec) || !is_nonempty_string(get(rec, "hash"))) {
      drop(JsVal::null(), text("no-hash"));
      continue;
    }
    const JsVal& subject = get(rec, "subject");
    if (!subject.is_object() && !subject.is_array()) {
      drop(take(rec, "hash"), text("no-subject"));
      continue;
    }
    const JsVal& lc = get(rec, "lc");
    if (!valid_lc(lc)) {
      drop(take(rec, "hash"), text("bad-lc"));
      continue;
    }
    const Units& hash = get(rec, "hash").as_string();
    // A dropped record never blocks a later valid one with its hash: only accepted ones count.
    if (!seen.insert(hash).second) continue;
    out.push_back(Accepted{lc.as_number(), &rec, &hash});
  }
  // Hashes are distinct by now, so this order is total and any sort gives the stable one.
  std::sort(out.begin(), out.end(), [](const Accepted& a, const Accepted& b) {
    if (a.lc != b.lc) return a.lc < b.lc;
    return *a.hash < *b.hash;
  });
  return out;
}

void Fold::device_hello(JsVal& subject, double lc) {
  Units id = text_of(take(subject, "device_id"));
  JsVal app = take(subject, "app_version");
  Object info;
  put(info, "app_version", JsVal::string(truthy(app) ? text_of(std::move(app)) : Units()));
  put(info, "lc", JsVal::number(lc));
  auto it = device_index_.find(id);
  if (it != device_index_.end()) {
    devices_[it->second].second = JsVal::object(std::move(info));
    return;
  }
  devices_.emplace_back(std::move(id), JsVal::object(std::move(info)));
  device_index_.emplace(devices_.back().first, devices_.size() - 1);
}

void Fold::version(JsVal& rec, JsVal& subject, Units&& hash, double lc) {
  JsVal lineage_id = take(subject, "lineage_id");
  JsVal version_id = take(subject, "version_id");
  if (!is_nonempty_string(lineage_id) || !is_nonempty_string(version_id)) {
    drop(JsVal::string(std::move(hash)), text("version-missing-ids"));
    return;
  }
  const std::uint32_t at = t_.lineage_of(std::move(lineage_id.as_string()));
  if (t_.lineages[at].by_id.count(version_id.as_string())) return;
  Node n;
  n.id = std::move(version_id.as_string());
  n.hash = std::move(hash);
  // Only null makes a root; a missing field gives the host's String(undefined).
  JsVal parent = take(subject, "parent_version_id");
  if (!parent.is_null()) n.parent = text_of(std::move(parent));
  JsVal content = take(subject, "content_sha256");
  if (content.is_string()) n.content = std::move(content.as_string());
  n.device = take(rec, "device_id");
  const double* seq = get(subject, "seq").if_number();
  n.seq = seq && std::isfinite(*seq) ? *seq : 1;
  n.lc = lc;
  const std::uint32_t pos = t_.add_node(std::move(n));
  Lineage& line = t_.lineages[at];
  line.by_id.emplace(t_.nodes[pos].id, static_cast<std::uint32_t>(line.entries.size()));
  line.entries.push_back(pos);
}

void Fold::record(JsVal& rec, Units&& hash, double lc) {
  if (lc > max_lc_) max_lc_ = lc;  // every accepted record counts, whatever its type
  const JsVal& type = get(rec, "type");
  JsVal* subject_ptr = find(rec, "subject");
  if (!subject_ptr) return;  // not reached: accepted records have one
  JsVal& subject = *subject_ptr;
  if (is_string_eq(type, "device.hello")) {
    device_hello(subject, lc);
  } else if (is_string_eq(type, "version")) {
    version(rec, subject, std::move(hash), lc);
  } else if (is_string_eq(type, "placement")) {
    JsVal id = take(subject, "lineage_id");
    if (!is_nonempty_string(id)) return;
    const std::uint32_t at = t_.lineage_of(std::move(id.as_string()));
    auto part = [&](std::string_view key) {
      JsVal v = take(subject, key);
      return v.is_nullish() ? Units() : text_of(std::move(v));
    };
    Units folder = part("folder");
    t_.lineages[at].placement.emplace(std::move(folder), part("stem"));
  } else if (is_string_eq(type, "merge")) {
    Units keeper = text_of(take(subject, "keeper_lineage"));
    Units consumed = text_of(take(subject, "consumed_lineage"));
    merges_.push_back(MergeRead{std::move(hash), std::move(keeper), std::move(consumed)});
    add_batch(take(subject, "edges"), static_cast<std::uint32_t>(merges_.size() - 1));
  } else if (is_string_eq(type, "unmerge")) {
    unmerged_.insert(text_of(take(subject, "merge_record")));
    add_batch(take(subject, "edges"), kNone);
  } else if (is_string_eq(type, "split")) {
    JsVal fresh = take(subject, "new_lineage_id");
    if (is_nonempty_string(fresh)) t_.lineage_of(std::move(fresh.as_string()));
    JsVal version_id = take(subject, "version_id");
    JsVal source = take(subject, "source_lineage");
    JsVal edges = take(subject, "edges");
    if (version_id.is_string() && source.is_string() && edges.is_array())
      splits_.emplace_back(std::move(source.as_string()), std::move(version_id.as_string()));
    add_batch(std::move(edges), kNone);
  } else if (is_string_eq(type, "folder.create")) {
    JsVal folder = take(subject, "folder");
    if (is_nonempty_string(folder)) folders_.add(std::move(folder.as_string()));
  } else if (is_string_eq(type, "tombstone")) {
    Units id = text_of(take(subject, "target_id"));
    const JsVal& kind = get(subject, "target_kind");
    if (is_string_eq(kind, "version")) t_.tombstoned_versions.add(std::move(id));
    else if (is_string_eq(kind, "lineage")) tombstoned_lineages_.insert(std::move(id));
  } else {
    Units reason = text("unhandled-type:");
    reason += string_of(type);
    drop(JsVal::string(std::move(hash)), std::move(reason));
  }
}

void Fold::apply_merges() {
  for (const MergeRead& m : merges_) {
    if (unmerged_.count(m.hash)) continue;
    const std::uint32_t k = t_.find_lineage(m.keeper);
    const std::uint32_t c = t_.find_lineage(m.consumed);
    if (k == kNone || c == kNone || k == c) continue;
    Lineage& keeper = t_.lineages[k];
    Lineage& consumed = t_.lineages[c];
    for (std::uint32_t pos : consumed.entries) {
      auto [it, fresh] = keeper.by_id.try_emplace(t_.nodes[pos].id,
                                                  static_cast<std::uint32_t>(keeper.entries.size()));
      if (fresh) keeper.entries.push_back(pos);
    }
    consumed.merged_into = keeper.id;
    keeper.absorbed.push_back(consumed.id);
  }
}

void Fold::apply_overrides() {
  // The last element naming a version id wins, in the place of the first.
  std::vector<const JsVal*> order;
  std::unordered_map<UnitsView, std::size_t> at;
  for (const EdgeBatch& b : batches_) {
    if (b.merge_read != kNone && unmerged_.count(merges_[b.merge_read].hash)) continue;
    for (const JsVal& e : b.edges) {
      if (!e.is_object()) continue;
      const JsVal& id = get(e, "version_id");
      if (!is_nonempty_string(id)) continue;
      auto [it, fresh] = at.try_emplace(id.as_string(), order.size());
      if (fresh) order.push_back(&e);
      else order[it->second] = &e;
    }
  }
  for (const JsVal* e : order) {
    auto hit = t_.version_index.find(get(*e, "version_id").as_string());
    if (hit == t_.version_index.end()) continue;
    const JsVal& parent = get(*e, "parent_version_id");
    const double* seq = get(*e, "seq").if_number();
    const bool seq_ok = seq && std::isfinite(*seq) && std::trunc(*seq) == *seq && *seq >= 1;
    for (std::uint32_t pos = hit->second.first; pos != kNone; pos = t_.nodes[pos].next_same_id) {
      Node& n = t_.nodes[pos];
      if (is_nonempty_string(parent)) n.parent = parent.as_string();
      else n.parent.reset();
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
    if (t_.lineages[at].by_id.erase(version_id)) touched.push_back(at);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (std::uint32_t at : touched) {
    Lineage& line = t_.lineages[at];
    std::vector<std::uint32_t> kept;
    kept.reserve(line.by_id.size());
    for (std::uint32_t pos : line.entries)
      if (line.by_id.count(t_.nodes[pos].id)) kept.push_back(pos);
    line.entries = std::move(kept);
    for (std::uint32_t i = 0; i < line.entries.size(); ++i)
      line.by_id[t_.nodes[line.entries[i]].id] = i;
  }
}

JsVal Fold::version_view(Node& n) {
  // The last lineage listing a version takes its texts; earlier ones copy them. Parents stay:
  // effective parents point at them.
  const bool last = --n.listed_by == 0;
  auto own = [last](Units& s) -> Units {
    if (last) return std::move(s);
    return s;
  };
  Object o;
  o.reserve(8);
  put(o, "id", JsVal::string(own(n.id)));
  put(o, "parent", n.parent ? JsVal::string(*n.parent) : JsVal::null());
  put(o, "seq", JsVal::number(n.seq));
  put(o, "content", n.content ? JsVal::string(own(*n.content)) : JsVal::null());
  put(o, "lc", JsVal::number(n.lc));
  put(o, "hash", JsVal::string(own(n.hash)));
  put(o, "device", last ? JsVal(std::move(n.device)) : JsVal(n.device));
  put(o, "effectiveParent", n.effective ? JsVal::string(*n.effective) : JsVal::null());
  return JsVal::object(std::move(o));
}

JsVal Fold::lineage_view(Lineage& line) {
  auto ids = [&](const std::vector<std::uint32_t>& list) {
    Array a;
    a.reserve(list.size());
    for (std::uint32_t pos : list) a.push_back(JsVal::string(t_.nodes[pos].id));
    return JsVal::array(std::move(a));
  };
  // Ids of leaves first: building "versions" may move them.
  JsVal current = line.current == kNone ? JsVal::null() : JsVal::string(t_.nodes[line.current].id);
  JsVal leaves = ids(line.leaves);
  JsVal pending = ids(line.pending);
  Array versions;
  versions.reserve(line.entries.size());
  for (std::uint32_t pos : line.entries) versions.push_back(version_view(t_.nodes[pos]));
  Object o;
  o.reserve(10);
  put(o, "lineage_id", JsVal::string(std::move(line.id)));
  put(o, "versions", JsVal::array(std::move(versions)));
  put(o, "current", std::move(current));
  put(o, "leaves", std::move(leaves));
  put(o, "pending", std::move(pending));
  if (line.placement) {
    Object p;
    put(p, "folder", JsVal::string(std::move(line.placement->first)));
    put(p, "stem", JsVal::string(std::move(line.placement->second)));
    put(o, "placement", JsVal::object(std::move(p)));
  } else {
    put(o, "placement", JsVal::null());
  }
  put(o, "mergedInto", string_or_null(std::move(line.merged_into)));
  Array absorbed;
  absorbed.reserve(line.absorbed.size());
  for (Units& id : line.absorbed) absorbed.push_back(JsVal::string(std::move(id)));
  put(o, "absorbed", JsVal::array(std::move(absorbed)));
  put(o, "tombstoned", JsVal::boolean(line.tombstoned));
  put(o, "branched", JsVal::boolean(line.branched));
  return JsVal::object(std::move(o));
}

FoldOut Fold::run(JsVal records) {
  std::vector<Accepted> accepted = accept(records);
  t_.version_index.reserve(accepted.size());
  for (const Accepted& a : accepted) {
    Units hash = std::move(find(*a.rec, "hash")->as_string());
    record(*a.rec, std::move(hash), a.lc);
  }
  apply_merges();
  apply_overrides();
  apply_splits();
  for (Lineage& line : t_.lineages) {
    line.tombstoned = tombstoned_lineages_.count(line.id) != 0;
    settle_lineage(line, t_.nodes, t_.tombstoned_versions);
  }

  for (const Lineage& line : t_.lineages)
    for (std::uint32_t pos : line.entries) ++t_.nodes[pos].listed_by;
  Array lineages;
  lineages.reserve(t_.lineages.size());
  for (Lineage& line : t_.lineages) lineages.push_back(lineage_view(line));
  Array devices;
  devices.reserve(devices_.size());
  for (auto& [id, info] : devices_) {
    Array pair;
    pair.reserve(2);
    pair.push_back(JsVal::string(std::move(id)));
    pair.push_back(std::move(info));
    devices.push_back(JsVal::array(std::move(pair)));
  }
  Array folders;
  for (Units& f : folders_.items()) folders.push_back(JsVal::string(std::move(f)));

  Object view;
  put(view, "lineages", JsVal::array(std::move(lineages)));
  put(view, "devices", JsVal::array(std::move(devices)));
  put(view, "folders", JsVal::array(std::move(folders)));
  put(view, "maxLc", JsVal::number(max_lc_));
  put(view, "dropped", JsVal::array(std::move(dropped_)));
  FoldOut out;
  out.view = JsVal::object(std::move(view));
  std::deque<Units>& tombs = t_.tombstoned_versions.items();
  out.tombstoned_versions.reserve(tombs.size());
  for (Units& id : tombs) out.tombstoned_versions.push_back(std::move(id));
  return out;
}

}  // namespace

FoldOut fold_full(JsVal records) {
  return Fold().run(std::move(records));
}

}  // namespace morvid
