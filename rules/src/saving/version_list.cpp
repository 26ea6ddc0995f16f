// The host's version list of one lineage: lineage order, the current version, composition with
// the manifest's memory, changelog attachment and display-number repair.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "saving/changelog.hpp"
#include "saving/versions.hpp"
#include "value/val_ops.hpp"

namespace morvid {

namespace {

// The keys of a version-list node that attach_changelog_to_nodes copies, in its order.
constexpr std::string_view kNodeKeys[] = {
    sop::kId, sop::kParentVersionId, sop::kVersionSeq, sop::kCreatedAt, sop::kVersion, sop::kTitle,
    "isTip",  sop::kPriorLineageId,  "syncing",        "historyCached"};

// Lookup of ids under same_id: Strings and Numbers through hash maps, every other id by a scan
// (they are rare in real lists and cannot be hashed under structural equality cheaply).
class IdIndex {
 public:
  // Records `id` for `item`; a later add of an equal id takes precedence in last().
  void add(const JsVal& id, std::size_t item) {
    if (const Units* s = id.if_string()) {
      // Strings are keyed by content; a repeated add overwrites the slot, so the later item wins.
      strings_[*s] = item;
    } else if (const double* d = id.if_number()) {
      // NaN never equals itself as a map key, so every NaN id shares one slot.
      if (std::isnan(*d))
        nan_ = item;
      else
        numbers_[*d + 0.0] = item;  // -0 and +0 are one id
    } else {
      // Only a pointer is stored, so each id added this way must outlive the index.
      others_.emplace_back(&id, item);
    }
  }
  // The item of the last add with an id equal to `id`, or none.
  std::optional<std::size_t> last(const JsVal& id) const {
    if (const Units* s = id.if_string()) return found(strings_, *s);
    if (const double* d = id.if_number()) return std::isnan(*d) ? nan_ : found(numbers_, *d + 0.0);
    // The scan runs from the back, so the last add of an equal id wins, as the map overwrites do.
    for (auto it = others_.rbegin(); it != others_.rend(); ++it)
      if (same_id(*it->first, id)) return it->second;
    return std::nullopt;
  }

 private:
  template <class Map, class Key>
  static std::optional<std::size_t> found(const Map& map, const Key& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }

  std::unordered_map<Units, std::size_t> strings_;
  std::unordered_map<double, std::size_t> numbers_;
  std::optional<std::size_t> nan_;
  std::vector<std::pair<const JsVal*, std::size_t>> others_;
};

// Usable entries of a version-history or changelog list: truthy with a truthy "version_id".
IdIndex usable_index(const Array& list) {
  IdIndex index;
  // Stores list positions; entries that are falsy or lack a truthy "version_id" are left out, and
  // a later duplicate id wins.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (truthy(list[i]) && truthy(get(list[i], "version_id")))
      index.add(get(list[i], "version_id"), i);
  return index;
}

JsVal first_truthy(const JsVal& a, const JsVal& b) {
  if (truthy(a)) return a;
  if (truthy(b)) return b;
  // A fresh empty String when neither value is truthy.
  return JsVal::string(Units());
}

JsVal compose(const JsVal& node, const JsVal& rec) {
  // The record overlays a copy of the node. Version and title prefer a truthy record value; the
  // sequence is taken only when it is a Number; the parent whenever it is defined, so an explicit
  // null overrides. Kind, change and modified_by (from "user") always come from the record, even
  // when undefined, and date falls back to the node's creation time.
  JsVal out = node;
  const JsVal& seq = get(rec, sop::kVersionSeq);
  const JsVal& parent = get(rec, sop::kParentVersionId);
  set_key(out, "version", first_truthy(get(rec, "version"), get(node, "version")));
  set_key(out, sop::kVersionSeq, seq.is_number() ? seq : get(node, sop::kVersionSeq));
  set_key(out, sop::kParentVersionId,
          parent.is_undefined() ? get(node, sop::kParentVersionId) : parent);
  set_key(out, sop::kVersionKind, get(rec, sop::kVersionKind));
  set_key(out, "title", first_truthy(get(rec, "title"), get(node, "title")));
  set_key(out, "change", get(rec, "change"));
  set_key(out, "modified_by", get(rec, "user"));
  set_key(out, "date", first_truthy(get(rec, "date"), get(node, sop::kCreatedAt)));
  // Both flags are set on every composed node, whatever the node held before.
  set_key(out, "syncing", JsVal::boolean(true));
  set_key(out, "historyCached", JsVal::boolean(true));
  return out;
}

// `v` points into the candidate array, and `id` is a view of its id String; both are valid only
// while that input lives.
struct Candidate {
  const JsVal* v;
  bool kept, archived;
  UnitsView id;
};

// Candidates that are the parent of no other candidate of the list; all of them when none is.
std::vector<const Candidate*> leaves_of(const std::vector<const Candidate*>& list) {
  // Collects every non-empty "parent" text. For example, with A the parent of B, only B is a leaf;
  // when every candidate is someone's parent, the whole list is returned.
  std::unordered_map<UnitsView, bool> parents;
  for (const Candidate* c : list) {
    const UnitsView p = text_of(*c->v, "parent");
    if (!p.empty()) parents.emplace(p, true);
  }
  std::vector<const Candidate*> out;
  for (const Candidate* c : list)
    if (!c->id.empty() && !parents.count(c->id)) out.push_back(c);
  return out.empty() ? list : out;
}

// Non-archived first, newer "created" first, then smaller id.
void sort_contenders(std::vector<const Candidate*>& list) {
  // Non-archived candidates sort first. "created" texts are compared as text, larger first, and
  // ties go to the smaller id; stable_sort keeps input order for full ties.
  std::stable_sort(list.begin(), list.end(), [](const Candidate* a, const Candidate* b) {
    if (a->archived != b->archived) return !a->archived;
    const UnitsView ca = text_of(*a->v, "created"), cb = text_of(*b->v, "created");
    if (ca != cb) return ca > cb;
    return a->id < b->id;
  });
}

JsVal id_array(const std::vector<const Candidate*>& list) {
  Array out;
  for (const Candidate* c : list) out.push_back(JsVal::string(c->id));
  return JsVal::array(std::move(out));
}

}  // namespace

JsVal order_lineage(const JsVal& nodes) {
  // Positions are sorted rather than nodes, so each output id keeps its node's place.
  const Array& list = array_or_empty(nodes);
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto seq = [&](std::size_t i) {
    const double* d = get(list[i], "seq").if_number();
    // A missing or NaN "seq" sorts as 0; for example, seqs 2, missing and 1 give the order
    // missing, 1, 2.
    return d && !std::isnan(*d) ? *d : 0.0;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double sa = seq(a), sb = seq(b);
    if (sa != sb) return sa < sb;
    const UnitsView ca = text_of(list[a], "created"), cb = text_of(list[b], "created");
    if (ca != cb) return ca < cb;
    return text_of(list[a], "id") < text_of(list[b], "id");
  });
  Array out;
  out.reserve(list.size());
  for (std::size_t i : order) {
    const JsVal& id = get(list[i], "id");
    // A node without an id still holds its place, as null.
    out.push_back(id.is_undefined() ? JsVal::null() : id);
  }
  return JsVal::array(std::move(out));
}

JsVal resolve_current(const JsVal& candidates) {
  std::vector<Candidate> valid;
  for (const JsVal& c : array_or_empty(candidates)) {
    // Candidates that are not Objects or lack a valid id are dropped before any ranking.
    if (!c.is_object() || !is_valid_id(get(c, "id"))) continue;
    valid.push_back(
        {&c, truthy(get(c, "kept")), truthy(get(c, "archived")), get(c, "id").as_string()});
  }
  if (valid.empty()) {
    return obj({{"tip", JsVal::null()},
                {"leaves", JsVal::array()},
                {"contenders", JsVal::array()},
                {"altVersionExists", JsVal::boolean(false)}});
  }
  const bool any_kept = std::any_of(valid.begin(), valid.end(), [](auto& c) { return c.kept; });
  const bool any_plain =
      std::any_of(valid.begin(), valid.end(), [](auto& c) { return !c.kept && !c.archived; });
  // Kept copies are set aside only when both kept and plain candidates (neither kept nor archived)
  // exist; otherwise every candidate contends.
  const bool separate = any_kept && any_plain;

  std::vector<const Candidate*> all, pool;
  for (const Candidate& c : valid) {
    all.push_back(&c);
    if (!separate || !c.kept) pool.push_back(&c);
  }
  // The tip is the best-ranked leaf of the pool, or null when there is none.
  std::vector<const Candidate*> contenders = leaves_of(pool);
  sort_contenders(contenders);
  std::vector<const Candidate*> kept_leaves;
  if (separate) {
    // Kept leaves are found among all candidates, so a kept copy that is the parent of another
    // candidate is not a leaf. For example, with A plain and B kept whose parent is A: contenders
    // [A], leaves [A, B], tip A, and altVersionExists is true.
    for (const Candidate* c : leaves_of(all))
      if (c->kept) kept_leaves.push_back(c);
    sort_contenders(kept_leaves);
  }
  std::vector<const Candidate*> leaves = contenders;
  leaves.insert(leaves.end(), kept_leaves.begin(), kept_leaves.end());
  return obj({
      {"tip", contenders.empty() ? JsVal::null() : JsVal::string(contenders[0]->id)},
      {"leaves", id_array(leaves)},
      {"contenders", id_array(contenders)},
      {"altVersionExists", JsVal::boolean(leaves.size() > 1)},
  });
}

JsVal compose_history_nodes(const JsVal& nodes_value, const JsVal& records_value) {
  const Array& nodes = array_or_empty(nodes_value);
  const Array& records = array_or_empty(records_value);
  const IdIndex by_record = usable_index(records);
  IdIndex node_ids;
  Array out;
  out.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const JsVal& node = nodes[i];
    const JsVal& id = get(node, "id");
    // Node ids are indexed so the second loop can tell which records have no node.
    if (truthy(id)) node_ids.add(id, i);  // a record's id is truthy: falsy ids never match
    std::optional<std::size_t> rec;
    // Only syncing Object nodes with a truthy id take the last usable record with an equal id.
    if (node.is_object() && truthy(get(node, "syncing")) && truthy(id)) rec = by_record.last(id);
    out.push_back(rec ? compose(node, records[*rec]) : node);
  }
  // Records without any node become new nodes appended after all nodes, in record order; two such
  // records with the same id give two nodes.
  for (const JsVal& rec : records) {
    const JsVal& id = get(rec, "version_id");
    if (!truthy(rec) || !truthy(id) || node_ids.last(id)) continue;
    out.push_back(compose(obj({{"id", id}}), rec));
  }
  return JsVal::array(std::move(out));
}

JsVal attach_changelog_to_nodes(const JsVal& nodes_value, const JsVal& entries_value) {
  const Array& nodes = array_or_empty(nodes_value);
  const Array& entries = array_or_empty(entries_value);
  const IdIndex by_entry = usable_index(entries);
  Array out;
  out.reserve(nodes.size());
  for (const JsVal& node : nodes) {
    // Each output node is rebuilt from the fixed keys alone, so any other key of the node is
    // dropped; a missing key is written with whatever get returns.
    Object o;
    auto put = [&](std::string_view key, const JsVal& v) {
      o.push_back(Entry{ascii_units(key), v});
    };
    for (std::string_view key : kNodeKeys) put(key, get(node, key));
    const std::optional<std::size_t> e = by_entry.last(get(node, "id"));
    // Change, kind, modified_by and date come from the last usable entry with the node's id, or
    // from the node itself when none matches; author always comes from the node.
    const JsVal& from = e ? entries[*e] : node;
    put("change", get(from, "change"));
    put(sop::kVersionKind, get(from, sop::kVersionKind));
    put("modified_by", get(from, "modified_by"));
    put("author", get(node, "author"));
    put("date", get(from, "date"));
    out.push_back(JsVal::object(std::move(o)));
  }
  return JsVal::array(std::move(out));
}

JsVal heal_display_versions(const JsVal& nodes_value) {
  const Array& nodes = array_or_empty(nodes_value);
  struct Row {
    Units own, healed;
  };
  std::vector<Row> rows;
  IdIndex row_of;
  Array out;
  out.reserve(nodes.size());
  for (const JsVal& node : nodes) {
    const Units* own_text = get(node, "version").if_string();
    const Units own = own_text ? *own_text : Units();
    Units healed = own;
    const JsVal& parent = get(node, sop::kParentVersionId);
    // A node is healed only when it has its own version text and a non-nullish parent, and that
    // parent appeared earlier in the list: rows are added as the loop goes, so parents must come
    // before children.
    if (!own.empty() && !parent.is_nullish()) {
      if (const std::optional<std::size_t> r = row_of.last(parent)) {
        // The parent's healed text is the base when it has one, else its own; the bump gets true
        // only for a "replacement" kind.
        const Units& base = rows[*r].healed.empty() ? rows[*r].own : rows[*r].healed;
        healed = bump_version_text(base, is_string_eq(get(node, sop::kVersionKind), "replacement"));
      }
    }
    const JsVal& id = get(node, "id");
    if (truthy(node) && !id.is_nullish()) {
      // A later node with an id already seen replaces that row, so its children are healed from
      // the newest one.
      if (const std::optional<std::size_t> r = row_of.last(id)) {
        rows[*r] = {own, healed};
      } else {
        row_of.add(id, rows.size());
        rows.push_back({own, healed});
      }
    }
    // A node is copied only when its version text changes; otherwise it is passed on unchanged.
    if (healed == own) {
      out.push_back(node);
    } else {
      JsVal copy = node;
      set_key(copy, "version", JsVal::string(std::move(healed)));
      out.push_back(std::move(copy));
    }
  }
  return JsVal::array(std::move(out));
}

}  // namespace morvid
