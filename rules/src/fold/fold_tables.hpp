// The working tables of one fold. Nothing here outlives the call.
//
// Every text the fold looks at (ids, hashes, folders, devices) is interned once to a small
// integer, a symbol; the tables hold symbols and positions, so the bookkeeping is over integers
// and a text is touched again only when the view is written. Texts are views into the records
// value, which the caller keeps alive for as long as the tables; texts the fold makes itself
// (the String() of a number) are kept by the interner.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid::fold {

inline constexpr std::uint32_t kNone = UINT32_MAX;

// Distinct texts numbered in order of first sight.
class Interner {
 public:
  Interner();
  // The symbol of `s`, numbering it when new. `s` must outlive the interner.
  std::uint32_t intern(UnitsView s);
  // The symbol of a text the fold made; kept here when new.
  std::uint32_t intern_owned(Units&& s);
  // The symbol of `s`, or kNone when it was never interned.
  std::uint32_t find(UnitsView s) const;
  UnitsView text(std::uint32_t sym) const { return texts_[sym]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(texts_.size()); }
  std::uint32_t empty_text() const { return 0; }

 private:
  std::uint32_t insert(UnitsView s, std::uint64_t h, std::size_t slot);
  std::size_t slot_of(UnitsView s, std::uint64_t h) const;
  void grow();

  std::vector<UnitsView> texts_;
  std::vector<std::uint64_t> hashes_;  // each text's hash, by symbol
  // High half: the high half of the text's hash; low half: symbol + 1. 0: free.
  std::vector<std::uint64_t> slots_;
  std::deque<Units> owned_;
};

// A map from 64-bit keys to positions, open addressing. Values of kNone read as absent, which is
// how an entry is removed.
class IntMap {
 public:
  explicit IntMap(std::size_t expected = 0);
  std::uint32_t find(std::uint64_t key) const;
  // Inserts `value` unless `key` has a present value; returns the value that stands.
  std::uint32_t try_emplace(std::uint64_t key, std::uint32_t value);
  void set(std::uint64_t key, std::uint32_t value);

 private:
  std::size_t slot_of(std::uint64_t key) const;
  void grow();

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;  // kNone: absent (removed or free)
  std::vector<std::uint8_t> used_;
  std::size_t count_ = 0;
};

inline std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
  return (static_cast<std::uint64_t>(a) << 32) | b;
}

// One version, created by a "version" record. A merge can make several lineages list it.
struct Node {
  std::uint32_t id;
  std::uint32_t hash;               // of the record that created it
  std::uint32_t parent = kNone;     // fixed after the edge overrides; kNone: absent
  const Units* content = nullptr;    // in the records; only ever written out. Null: absent
  std::uint32_t effective = kNone;  // as last computed; kNone: absent
  std::uint32_t next_same_id = kNone;  // the next version with the same id, in table order
  const JsVal* device = nullptr;       // the record's "device_id"; null: absent
  double seq = 1;
  double lc = 0;
};

struct Lineage {
  std::uint32_t id;
  std::vector<std::uint32_t> entries;  // version-table positions, in entry order
  std::vector<std::uint32_t> absorbed;  // lineage ids (symbols)
  std::uint32_t merged_into = kNone;
  bool placed = false;
  std::uint32_t folder = kNone;
  std::uint32_t stem = kNone;
  std::uint32_t current = kNone;      // version-table position
  std::vector<std::uint32_t> leaves;  // version-table positions, leaf order
  std::vector<std::uint32_t> pending;
  bool tombstoned = false;
  bool branched = false;
};

// What the fold knows of one symbol.
struct SymInfo {
  std::uint32_t lineage = kNone;     // lineage-table position of the lineage with this id
  std::uint32_t first_node = kNone;  // first and last version-table position with this id
  std::uint32_t last_node = kNone;
  std::uint32_t device = kNone;  // device-table position
  std::uint32_t tomb_order = kNone;  // place among the tombstoned versions
  bool dead_lineage = false;
  bool folder = false;
  bool unmerged = false;
  bool accepted = false;  // a record with this hash was accepted
  bool dead_version() const { return tomb_order != kNone; }
};

struct Device {
  std::uint32_t id;
  std::uint32_t app_version;
  double lc;
};

// A dropped record: its hash (kNone: null) and reason.
struct Dropped {
  enum Kind : std::uint8_t { NoHash, NoSubject, BadLc, VersionMissingIds, UnhandledType };
  Kind kind;
  std::uint32_t hash;
  std::uint32_t type = kNone;  // UnhandledType: the String() of the type
};

struct Tables {
  Interner texts;
  std::vector<SymInfo> syms;  // by symbol, grown with the interner
  std::vector<Node> nodes;
  std::vector<Lineage> lineages;
  IntMap entry_at;  // (lineage position, version id) -> index into that lineage's entries
  std::vector<Device> devices;
  std::vector<std::uint32_t> folders;
  std::vector<std::uint32_t> tombstoned_versions;  // in order of first tombstone
  std::vector<Dropped> dropped;
  double max_lc = 0;

  SymInfo& info(std::uint32_t sym) {
    if (sym >= syms.size()) syms.resize(texts.size());
    return syms[sym];
  }
  const SymInfo* info_if(std::uint32_t sym) const { return sym < syms.size() ? &syms[sym] : nullptr; }
  bool dead_version(std::uint32_t sym) const {
    const SymInfo* i = info_if(sym);
    return i && i->dead_version();
  }
  UnitsView text(std::uint32_t sym) const { return texts.text(sym); }
  std::uint32_t entry_index(std::uint32_t line, std::uint32_t id) const {
    return entry_at.find(pair_key(line, id));
  }

  // Position of the lineage `id`, appending an empty one when none exists.
  std::uint32_t lineage_of(std::uint32_t id);
  // Position of the lineage `id`, or kNone.
  std::uint32_t find_lineage(std::uint32_t id) const {
    const SymInfo* i = info_if(id);
    return i ? i->lineage : kNone;
  }
};

// The "reason" text of a dropped record.
Units reason_text(const Tables& t, const Dropped& d);

// Folds `records` (any value; only an Array holds records) into `t`: accepted records in
// (lc, hash) order, merges, edge overrides and splits applied, every lineage settled. `records`
// must outlive `t`.
void fold_tables(const JsVal& records, Tables& t);

}  // namespace morvid::fold
