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
  std::uint32_t result = kNone;  // Fixed: the answer (kNone: absent)
  std::uint32_t dist = 0;         // Cyclic: steps to the cycle
  std::uint32_t cycle = 0;        // Cyclic: which cycle
  std::uint32_t pos = 0;          // Cyclic: place in the cycle where it enters; OnPath: path index
};

class ParentWalk {
 public:
  ParentWalk(const Tables& t, std::uint32_t at)
      : t_(t), at_(at), line_(t.lineages[at]), skips_(line_.entries.size()) {}

  // The effective parent of the entry at `i` (kNone: absent).
  std::uint32_t effective(std::uint32_t i) {
    const std::uint32_t p = node(i).parent;
    if (p == kNone) return kNone;
    std::uint32_t result = kNone;
    std::uint32_t next = 0;
    if (!look(p, result, next)) return result;
    resolve(next);
    return answer(skips_[next]);
  }

 private:
  const Node& node(std::uint32_t i) const { return t_.nodes[line_.entries[i]]; }

  // One look at the text `c`: true with `next` the entry to go on from (a tombstoned entry with
  // a parent); false with `result` the answer.
  bool look(std::uint32_t c, std::uint32_t& result, std::uint32_t& next) const {
    if (c == t_.texts.empty_text() || !t_.dead_version(c)) {
      result = c;
      return false;
    }
    const std::uint32_t i = t_.entry_index(at_, c);
    if (i == kNone || node(i).parent == kNone) {
      result = kNone;
      return false;
    }
    next = i;
    return true;
  }

  // The answer for a walk starting at entry `s` with no steps taken.
  std::uint32_t answer(const Skip& s) const {
    if (s.state == Skip::State::Fixed) return s.result;
    // The walk circles until its step count reaches the entry count plus 1; the text it holds
    // then is the parent of the version reached after `entry count` steps.
    const std::vector<std::uint32_t>& cyc = cycles_[s.cycle];
    const std::size_t n = cyc.size();
    const std::size_t e = line_.entries.size();
    const std::size_t at = (s.pos + e % n + n - s.dist % n) % n;
    return node(cyc[at]).parent;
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
      std::uint32_t result = kNone;
      if (!look(node(cur).parent, result, cur)) return fix(result);
    }
  }

  void fix(std::uint32_t result) {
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

  const Tables& t_;
  std::uint32_t at_;
  const Lineage& line_;
  std::vector<Skip> skips_;
  std::vector<std::vector<std::uint32_t>> cycles_;
  std::vector<std::uint32_t> path_;
};

enum class Reach : std::uint8_t { Unseen, OnPath, Connected, Pending };

}  // namespace

void settle_lineage(Tables& t, std::uint32_t at) {
  Lineage& line = t.lineages[at];
  std::vector<Node>& nodes = t.nodes;
  const std::uint32_t empty = t.texts.empty_text();
  const std::size_t n = line.entries.size();
  std::vector<char> live(n);
  for (std::size_t i = 0; i < n; ++i) live[i] = !t.dead_version(nodes[line.entries[i]].id);

  // Computed first and stored after, so that no look-up sees a half-updated lineage.
  std::vector<std::uint32_t> eff(n, kNone);
  {
    ParentWalk walk(t, at);
    for (std::uint32_t i = 0; i < n; ++i)
      if (live[i]) eff[i] = walk.effective(i);
  }

  // Ids are distinct within a lineage, so naming an id marks the one entry that holds it. The
  // entry each effective parent names is kept for the connected walk below.
  std::vector<std::uint32_t> up(n, kNone);
  std::vector<char> named(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i] || eff[i] == kNone || eff[i] == empty) continue;
    const std::uint32_t j = t.entry_index(at, eff[i]);
    up[i] = j;
    if (j != kNone) named[j] = 1;
  }
  std::vector<std::uint32_t> leaves;
  for (std::uint32_t i = 0; i < n; ++i)
    if (live[i] && !named[i]) leaves.push_back(i);
  std::sort(leaves.begin(), leaves.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Node& x = nodes[line.entries[a]];
    const Node& y = nodes[line.entries[b]];
    if (x.seq != y.seq) return x.seq > y.seq;
    if (x.lc != y.lc) return x.lc > y.lc;
    if (x.hash != y.hash) return t.text(x.hash) < t.text(y.hash);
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
      if (eff[cur] == kNone || eff[cur] == empty) {
        r = Reach::Connected;
        break;
      }
      const std::uint32_t next = up[cur];
      if (next == kNone || !live[next]) break;
      cur = next;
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
