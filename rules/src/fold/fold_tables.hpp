// The working tables of one fold. Nothing here outlives the call.
//
// Ids live once, in the version and lineage tables (deques, so references stay put while they
// grow); every index over them is a hash map keyed by a view into that storage.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid::fold {

inline constexpr std::uint32_t kNone = UINT32_MAX;

// One version, created by a "version" record. A merge can make several lineages list it.
struct Node {
  Units id;
  Units hash;                   // of the record that created it
  std::optional<Units> parent;  // fixed after the edge overrides
  std::optional<Units> content;
  // The effective parent as last computed; points at some version's parent text (parents no
  // longer change once it is set). Null while absent.
  const Units* effective = nullptr;
  JsVal device;
  double seq = 1;
  double lc = 0;
  std::uint32_t next_same_id = kNone;  // the next version with the same id, in table order
  std::uint32_t listed_by = 0;         // lineages listing it, so the last can take its texts
};

struct Lineage {
  Units id;
  std::vector<std::uint32_t> entries;                 // version-table positions, in entry order
  std::unordered_map<UnitsView, std::uint32_t> by_id;  // version id -> index into entries
  std::vector<Units> absorbed;
  std::optional<Units> merged_into;
  std::optional<std::pair<Units, Units>> placement;  // folder, stem
  std::uint32_t current = kNone;                     // version-table position
  std::vector<std::uint32_t> leaves;                 // version-table positions, leaf order
  std::vector<std::uint32_t> pending;
  bool tombstoned = false;
  bool branched = false;
};

// Distinct texts in order of first addition.
class OrderedSet {
 public:
  // Adds `s` (moved from only when it is new); true when it was new.
  bool add(Units&& s) {
    if (index_.count(s)) return false;
    items_.push_back(std::move(s));
    index_.insert(items_.back());
    return true;
  }
  bool contains(UnitsView s) const { return index_.count(s) != 0; }
  std::deque<Units>& items() { return items_; }

 private:
  std::deque<Units> items_;
  std::unordered_set<UnitsView> index_;
};

struct Tables {
  std::deque<Node> nodes;
  std::deque<Lineage> lineages;
  std::unordered_map<UnitsView, std::uint32_t> lineage_index;
  // Version id -> first and last version-table position holding it (chained through
  // Node::next_same_id).
  std::unordered_map<UnitsView, std::pair<std::uint32_t, std::uint32_t>> version_index;
  OrderedSet tombstoned_versions;

  // Position of the lineage `id`, appending an empty one (and its index entry) when none exists.
  // `id` is moved from only when the lineage is new.
  std::uint32_t lineage_of(Units&& id);
  // Position of the lineage `id`, or kNone.
  std::uint32_t find_lineage(UnitsView id) const;
  // Appends `node` to the version table and to the version index.
  std::uint32_t add_node(Node&& node);
};

}  // namespace morvid::fold
