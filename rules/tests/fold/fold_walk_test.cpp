// The memoised walks against the plain step-by-step walks, on small random lineages full of
// tombstones, cycles, missing and empty parents.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fold/fold.hpp"
#include "fold/fold_fixture.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::list;
using testing::rec;
using testing::show;
using testing::ver;

// The lineage the plain walks read. ids[i] is version i's id and parents[i] is its declared
// parent. dead holds the tombstoned ids, which may include "gone", an id that no version has.
struct Lin {
  std::vector<std::string> ids;
  std::vector<std::optional<std::string>> parents;  // nullopt: root
  std::set<std::string> dead;
};

// Follows version v's parent chain past tombstoned ids and returns the first parent that is empty
// or not dead. A dead parent whose id belongs to no version, or whose version has no parent, gives
// nullopt. Example: v0 -> v1 (dead) -> v2 (alive) gives "v2".
std::optional<std::string> plain_effective(const Lin& l, std::size_t v) {
  if (!l.parents[v]) return std::nullopt;
  std::string c = *l.parents[v];
  // A chain through dead ids that runs longer than ids.size()+1 steps must be going round a cycle.
  // The walk then stops and returns the dead id it holds rather than nullopt.
  const std::size_t bound = l.ids.size() + 1;
  for (std::size_t steps = 0;; ++steps) {
    // The empty parent is returned as it stands, without a lookup.
    if (c.empty() || !l.dead.count(c)) return c;
    if (steps == bound) return c;
    // Linear search for the version carrying the dead id c; at == ids.size() means no version has
    // it, as with "gone".
    std::size_t at = 0;
    while (at < l.ids.size() && l.ids[at] != c) ++at;
    if (at == l.ids.size() || !l.parents[at]) return std::nullopt;
    c = *l.parents[at];
  }
}

// {"eff": [...], "leaves", "pending", "current"} the plain way.
std::string plain(const Lin& l) {
  // Only live versions get an effective parent. Tombstoned ones keep nullopt and show as null in
  // "eff".
  const std::size_t n = l.ids.size();
  std::vector<std::optional<std::string>> eff(n);
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < n; ++i)
    if (!l.dead.count(l.ids[i])) {
      eff[i] = plain_effective(l, i);
      live.push_back(i);
    }
  // Non-empty effective parents of live versions; a live version that no one names is a leaf.
  std::set<std::string> named;
  for (std::size_t i : live)
    if (eff[i] && !eff[i]->empty()) named.insert(*eff[i]);
  std::vector<std::size_t> leaves;
  // Equal seq, lc rising with the index: leaf order is reverse index order.
  for (std::size_t k = live.size(); k-- > 0;)
    if (!named.count(l.ids[live[k]])) leaves.push_back(live[k]);
  std::string leaves_s = "[", pending_s = "[", current = "null";
  // Each leaf walks its effective parents through live versions. Reaching a root or an empty
  // parent makes it connected. Meeting an id that is no live version, or taking more than
  // live.size()+1 steps round a live cycle, leaves it pending.
  for (std::size_t leaf : leaves) {
    bool connected = false;
    std::size_t cur = leaf;
    for (std::size_t steps = 0;;) {
      if (!eff[cur] || eff[cur]->empty()) {
        connected = true;
        break;
      }
      std::size_t next = n;
      for (std::size_t i : live)
        if (l.ids[i] == *eff[cur]) next = i;
      if (next == n) break;
      cur = next;
      if (++steps > live.size() + 1) break;
    }
    leaves_s += (leaves_s.size() > 1 ? ",\"" : "\"") + l.ids[leaf] + "\"";
    if (!connected) pending_s += (pending_s.size() > 1 ? ",\"" : "\"") + l.ids[leaf] + "\"";
    // current is the first connected leaf in leaf order, so the highest-indexed one; it stays null
    // when no leaf connects.
    if (connected && current == "null") current = "\"" + l.ids[leaf] + "\"";
  }
  std::string eff_s = "[";
  for (std::size_t i = 0; i < n; ++i)
    eff_s += std::string(i ? "," : "") + (eff[i] ? "\"" + *eff[i] + "\"" : "null");
  // Assembled by hand with no spaces and in the key order that folded hands to obj, because the
  // test compares the two texts.
  return R"({"eff":)" + eff_s + R"(],"leaves":)" + leaves_s + R"(],"pending":)" + pending_s +
         R"(],"current":)" + current + "}";
}

// Reads the first lineage of the folded view into plain's shape: each version's effectiveParent in
// record order, then leaves, pending and current as they stand.
std::string folded(const JsVal& view) {
  const JsVal& l = get(view, "lineages").as_array().at(0);
  Array eff;
  for (const JsVal& v : get(l, "versions").as_array()) eff.push_back(get(v, "effectiveParent"));
  return show(obj({{"eff", JsVal::array(std::move(eff))},
                   {"leaves", get(l, "leaves")},
                   {"pending", get(l, "pending")},
                   {"current", get(l, "current")}}));
}

// Across 1500 rounds, each lineage has 1 to 9 versions. Each parent is a root, an empty string or
// the absent "gone" (one in eight each), or else any version, itself included. Each version is
// tombstoned with chance one half, and "gone" with chance one quarter.
TEST(FoldWalk, MatchesPlainWalk) {
  // A fixed seed makes each round repeatable, and a failure prints the round's records.
  std::mt19937 rng(20261213);
  for (int round = 0; round < 1500; ++round) {
    Lin l;
    const std::size_t n = 1 + rng() % 9;
    for (std::size_t i = 0; i < n; ++i) l.ids.push_back("v" + std::to_string(i));
    std::vector<std::string> records;
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<std::string> p;
      switch (rng() % 8) {
        case 0: break;
        case 1: p = ""; break;
        case 2: p = "gone"; break;
        default: p = l.ids[rng() % n];
      }
      l.parents.push_back(p);
      // n is at most 9, so every hash is "h0" followed by the index.
      const std::string hash = (i < 10 ? "h0" : "h") + std::to_string(i);
      records.push_back(ver(hash, static_cast<int>(i), "L", l.ids[i], p ? "\"" + *p + "\"" : "null"));
    }
    for (std::size_t i = 0; i < n; ++i)
      if (rng() % 2) l.dead.insert(l.ids[i]);
    if (rng() % 4 == 0) l.dead.insert("gone");
    int t = 0;
    // One tombstone record per dead id, numbered t0, t1, … in set order; "gone" gets one too when
    // it is dead.
    for (const std::string& id : l.dead)
      records.push_back(rec("t" + std::to_string(t++), 100,
                            "tombstone", R"({"target_kind":"version","target_id":")" + id + "\"}"));
    const std::string text = list(records);
    ASSERT_EQ(folded(testing::folded_view(J(text))), plain(l)) << text;
  }
}

}  // namespace
}  // namespace morvid
