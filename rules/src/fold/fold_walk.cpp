#include "fold/fold_walk.hpp"

#include <algorithm>

namespace morvid::fold {

namespace {

// What the walk from a tombstoned entry (one that has a parent) comes to. Without a cycle the
// walk ends within the entry count, so its answer does not depend on the steps already taken
// and one answer serves the whole chain. A walk that runs into a cycle only stops at the step
// bound, so its answer is found from the distance to the cycle and the place where it enters.
struct Skip {
  enum class State : std::uint8_t { Unseen, OnPath, Fixed, Cyclic };
  State state = State::Unseen;
  const Units* result = nullptr;  // Fixed: the answer (null: absent)
  std::uint32_t dist = 0;         // Cyclic: steps to the cycle
  std::uint32_t cycle = 0;        // Cyclic: which cycle
  std::uint32_t pos = 0;          // Cyclic: place in the cycle where it enters; OnPath: path index
};

class ParentWalk {
 public:
  ParentWalk(const Lineage& line, const std::deque<Node>& nodes, const OrderedSet& tombstoned)
      : line_(line), nodes_(nodes), tombstoned_(tombstoned), skips_(line.entries.size()) {}

  // The effective parent of the entry at `i` (null: absent); points at a version's parent text.
  const Units* effective(std::uint32_t i) {
    const std::optional<Units>& p = node(i).parent;
    if (!p) return nullptr;
    const Units* result = nullptr;
    std::uint32_t next = 0;
    if (!look(*p, result, next)) return result;
    resolve(next);
    return answer(skips_[next]);
  }

 private:
  const Node& node(std::uint32_t i) const { return nodes_[line_.entries[i]]; }

  // One look at the text `c`: true with `next` the entry to go on from (a tombstoned entry with
  // a parent); false with `result` the answer.
  bool look(const Units& c, const Units*& result, std::uint32_t& next) const {
    if (c.empty() || !tombstoned_.contains(c)) {
      result = &c;
      return false;
    }
    auto it = line_.by_id.find(c);
    if (it == line_.by_id.end() || !node(it->second).parent) {
      result = nullptr;
      return false;
    }
    next = it->second;
    return true;
  }

  // The answer for a walk starting at entry `s` with no steps taken.
  const Units* answer(const Skip& s) const {
    if (s.state == Skip::State::Fixed) return s.result;
    // The walk circles until its step count reaches the entry count plus 1; the text it holds
    // then is the parent of the version reached after `entry count` steps.
    const std::vector<std::uint32_t>& cyc = cycles_[s.cycle];
    const std::size_t n = cyc.size();
    const std::size_t e = line_.entries.size();
    const std::size_t at = (s.pos + e % n + n - s.dist % n) % n;
    return &*node(cyc[at]).parent;
  }

  void resolve(std::uint32_t start) {
    if (skips_[start].state == Skip::State::Fixed || skips_[start].state == Skip::State::Cyclic)
      return;
    path_.clear();
    std::uint32_t cur = start;
    for (;;) {
      Skip& s = skips_[cur];
      if (s.state == Skip::State::Fixed) return fix(s.result);
      if (s.state == Skip::State::Cyclic) {
        const Skip reached = s;
        for (std::size_t t = path_.size(); t-- > 0;) {
          Skip& p = skips_[path_[t]];
          p = reached;
          p.dist = reached.dist + static_cast<std::uint32_t>(path_.size() - t);
        }
        return;
      }
      if (s.state == Skip::State::OnPath) return close_cycle(s.pos);
      s.state = Skip::State::OnPath;
      s.pos = static_cast<std::uint32_t>(path_.size());
      path_.push_back(cur);
      const Units* result = nullptr;
      if (!look(*node(cur).parent, result, cur)) return fix(result);
    }
  }

  void fix(const Units* result) {
    for (std::uint32_t i : path_) {
      skips_[i].state = Skip::State::Fixed;
      skips_[i].result = result;
    }
  }

  // path_[from..] is a cycle; the entries before it lead into it at its first version.
  void close_cycle(std::uint32_t from) {
    const auto id = static_cast<std::uint32_t>(cycles_.size());
    cycles_.emplace_back(path_.begin() + from, path_.end());
    for (std::size_t t = 0; t < path_.size(); ++t) {
      Skip& s = skips_[path_[t]];
      s.state = Skip::State::Cyclic;
      s.cycle = id;
      s.dist = t < from ? static_cast<std::uint32_t>(from - t) : 0;
      s.pos = t < from ? 0 : static_cast<std::uint32_t>(t - from);
    }
  }

  const Lineage& line_;
  const std::deque<Node>& nodes_;
  const OrderedSet& tombstoned_;
  std::vector<Skip> skips_;
  std::vector<std::vector<std::uint32_t>> cycles_;
  std::vector<std::uint32_t> path_;
};

enum class Reach : std::uint8_t { Unseen, OnPath, Connected, Pending };

}  // namespace

void settle_lineage(Lineage& line, std::deque<Node>& nodes, const OrderedSet& tombstoned) {
  const std::size_t n = line.entries.size();
  std::vector<char> live(n);
  for (std::size_t i = 0; i < n; ++i) live[i] = !tombstoned.contains(nodes[line.entries[i]].id);

  // Computed first and stored after, so that no look-up sees a half-updated lineage.
  std::vector<const Units*> eff(n, nullptr);
  {
    ParentWalk walk(line, nodes, tombstoned);
    for (std::uint32_t i = 0; i < n; ++i)
      if (live[i]) eff[i] = walk.effective(i);
  }

  // Ids are distinct within a lineage, so naming an id marks the one entry that holds it.
  std::vector<char> named(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i] || !eff[i] || eff[i]->empty()) continue;
    auto it = line.by_id.find(*eff[i]);
    if (it != line.by_id.end()) named[it->second] = 1;
  }
  std::vector<std::uint32_t> leaves;
  for (std::uint32_t i = 0; i < n; ++i)
    if (live[i] && !named[i]) leaves.push_back(i);
  std::sort(leaves.begin(), leaves.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Node& x = nodes[line.entries[a]];
    const Node& y = nodes[line.entries[b]];
    if (x.seq != y.seq) return x.seq > y.seq;
    if (x.lc != y.lc) return x.lc > y.lc;
    if (x.hash != y.hash) return x.hash < y.hash;
    return a < b;
  });

  // A leaf is connected when its chain of effective parents through the live entries ends at a
  // root. A chain that leaves the live entries is pending, and so is one that loops (it would
  // exceed any step bound): each entry's answer is its chain's, so one walk serves every entry
  // on it.
  std::vector<Reach> reach(n, Reach::Unseen);
  std::vector<std::uint32_t> path;
  auto reach_of = [&](std::uint32_t start) {
    path.clear();
    Reach r = Reach::Pending;
    for (std::uint32_t cur = start;;) {
      if (reach[cur] == Reach::Connected || reach[cur] == Reach::Pending) {
        r = reach[cur];
        break;
      }
      if (reach[cur] == Reach::OnPath) break;  // a loop
      reach[cur] = Reach::OnPath;
      path.push_back(cur);
      const Units* e = eff[cur];
      if (!e || e->empty()) {
        r = Reach::Connected;
        break;
      }
      auto it = line.by_id.find(*e);
      if (it == line.by_id.end() || !live[it->second]) break;
      cur = it->second;
    }
    for (std::uint32_t i : path) reach[i] = r;
    return r;
  };

  line.leaves.clear();
  line.pending.clear();
  line.current = kNone;
  std::size_t connected = 0;
  for (std::uint32_t i : leaves) {
    const std::uint32_t pos = line.entries[i];
    line.leaves.push_back(pos);
    if (reach_of(i) == Reach::Connected) {
      if (connected++ == 0) line.current = pos;
    } else {
      line.pending.push_back(pos);
    }
  }
  line.branched = connected > 1;

  for (std::size_t i = 0; i < n; ++i)
    if (live[i]) nodes[line.entries[i]].effective = eff[i];
}

}  // namespace morvid::fold
