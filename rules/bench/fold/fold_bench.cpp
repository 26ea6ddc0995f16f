// The library fold on realistic and adversarial record logs, with its peers measured in the
// same run: the JSON reading of the same text, and the fold alone beside the fold-read
// comparison. The fold's product is the view's exact JSON text, which is what reaches the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "fold/fold.hpp"
#include "fold/fold_reads.hpp"
#include "morvid/rules/call.hpp"
#include "morvid/rules/json.hpp"
#include "value/hash.hpp"

namespace morvid {
namespace {

// Builds records as JsVal values.
class Log {
 public:
  explicit Log(std::uint64_t seed) : rng_(seed) {}

  std::string hash() {
    static const char* hex = "0123456789abcdef";
    std::string h(64, '0');
    for (char& c : h) c = hex[rng_() & 15];
    return h;
  }
  static std::string name(const char* prefix, std::size_t n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s-%08zx-4c1e-9a7b-%012zx", prefix, n, n * 7919);
    return buf;
  }

  void add(const char* type, double lc, JsVal subject, bool device = false) {
    Object o;
    o.push_back(Entry{u"hash", JsVal::ascii(hash())});
    o.push_back(Entry{u"lc", JsVal::number(lc)});
    o.push_back(Entry{u"type", JsVal::ascii(type)});
    if (device) o.push_back(Entry{u"device_id", JsVal::ascii(name("dev", rng_() % 4))});
    o.push_back(Entry{u"subject", std::move(subject)});
    records_.push_back(JsVal::object(std::move(o)));
  }
  void version(double lc, const std::string& lineage, const std::string& id, const std::string* parent,
               double seq) {
    add("version", lc,
        obj({{"lineage_id", JsVal::ascii(lineage)},
             {"version_id", JsVal::ascii(id)},
             {"parent_version_id", parent ? JsVal::ascii(*parent) : JsVal::null()},
             {"content_sha256", JsVal::ascii(hash())},
             {"seq", JsVal::number(seq)}}),
        true);
  }
  void tombstone(double lc, const char* kind, const std::string& id) {
    add("tombstone", lc, obj({{"target_kind", JsVal::ascii(kind)}, {"target_id", JsVal::ascii(id)}}));
  }
  std::mt19937_64& rng() { return rng_; }
  JsVal take() { return JsVal::array(std::move(records_)); }
  std::size_t size() const { return records_.size(); }

 private:
  std::mt19937_64 rng_;
  Array records_;
};

// A library as it grows in use: `lineages` lineages of mostly linear histories with some
// branches, tombstones, merges (with edges), unmerges, splits, placements, devices, folders and
// a few records of unknown types. Records come in shuffled order.
JsVal library(std::size_t records, std::size_t lineages) {
  Log log(42);
  std::vector<std::vector<std::string>> versions(lineages);
  std::size_t lc = 0;
  for (std::size_t i = 0; i < lineages; ++i) {
    const std::string lin = Log::name("lin", i);
    log.add("placement", static_cast<double>(++lc),
            obj({{"lineage_id", JsVal::ascii(lin)},
                 {"folder", JsVal::ascii(Log::name("folder", i % 20))},
                 {"stem", JsVal::ascii("procedure-" + std::to_string(i))}}));
  }
  for (std::size_t i = 0; i < 20; ++i)
    log.add("folder.create", static_cast<double>(++lc), obj({{"folder", JsVal::ascii(Log::name("folder", i))}}));
  for (std::size_t i = 0; i < 4; ++i)
    log.add("device.hello", static_cast<double>(++lc),
            obj({{"device_id", JsVal::ascii(Log::name("dev", i))}, {"app_version", JsVal::ascii("2.4.1")}}));
  // A merged lineage is retired: nothing more is written to it, and it is merged only once,
  // as in use (a keeper lists what it absorbed, so merging live lineages back and forth would
  // make every lineage list every version).
  std::vector<char> retired(lineages, 0);
  std::size_t active = lineages;
  std::size_t n = 0;
  while (log.size() < records) {
    std::size_t i = log.rng()() % lineages;
    while (retired[i]) i = (i + 1) % lineages;
    const std::string lin = Log::name("lin", i);
    std::vector<std::string>& vs = versions[i];
    const std::uint64_t roll = log.rng()() % 100;
    if (roll < 88 || vs.size() < 2) {
      const std::string id = Log::name("ver", n++);
      // Mostly on the tip; sometimes a branch from an older version.
      const std::string* parent = vs.empty() ? nullptr
                                  : roll % 9 == 0 ? &vs[log.rng()() % vs.size()]
                                                  : &vs.back();
      log.version(static_cast<double>(++lc), lin, id, parent, static_cast<double>(vs.size() + 1));
      vs.push_back(id);
    } else if (roll < 93) {
      log.tombstone(static_cast<double>(++lc), "version", vs[log.rng()() % vs.size()]);
    } else if (roll < 95) {
      std::size_t j = log.rng()() % lineages;
      if (retired[j] || j == i || active * 2 < lineages) continue;
      retired[j] = 1;
      --active;
      Array edges;
      if (!versions[j].empty())
        edges.push_back(obj({{"version_id", JsVal::ascii(versions[j].front())},
                             {"parent_version_id", JsVal::ascii(vs.back())},
                             {"seq", JsVal::number(static_cast<double>(vs.size() + 1))}}));
      log.add("merge", static_cast<double>(++lc),
              obj({{"keeper_lineage", JsVal::ascii(lin)},
                   {"consumed_lineage", JsVal::ascii(Log::name("lin", j))},
                   {"edges", JsVal::array(std::move(edges))}}));
    } else if (roll < 96) {
      log.add("unmerge", static_cast<double>(++lc), obj({{"merge_record", JsVal::ascii(log.hash())}, {"edges", JsVal::array()}}));
    } else if (roll < 97) {
      log.add("split", static_cast<double>(++lc),
              obj({{"new_lineage_id", JsVal::ascii(Log::name("split", n++))},
                   {"source_lineage", JsVal::ascii(lin)},
                   {"version_id", JsVal::ascii(vs.back())},
                   {"edges", JsVal::array()}}));
    } else if (roll < 99) {
      log.tombstone(static_cast<double>(++lc), "lineage", Log::name("lin", log.rng()() % (lineages * 10)));
    } else {
      log.add("comment", static_cast<double>(++lc), obj({}));
    }
  }
  JsVal all = log.take();
  std::shuffle(all.as_array().begin(), all.as_array().end(), std::mt19937_64(7));
  return all;
}

// About 15,000 records as JSON text, just under the reader's 200,000-value cap.
const Units& library_text() {
  static const Units text = [] {
    std::size_t n = 15500;
    for (;;) {
      Units t = from_utf8(canonical_json(library(n, 300)));
      if (parse_json(t).ok()) return t;
      n -= 250;
    }
  }();
  return text;
}

// The fold of a records text as the host receives it: the engine's JSON read of the text, the
// fold, and the view's exact JSON text (which the host's JSON.parse turns into the view).
void BM_FoldText(benchmark::State& state) {
  const Units& text = library_text();
  std::size_t units = 0;
  for (auto _ : state) {
    Result<JsVal> records = parse_json(text);
    Units out;
    if (!records.ok() || !fold_json(records.value(), out)) state.SkipWithError("no exact text");
    units = out.size();
    benchmark::DoNotOptimize(out);
  }
  const JsVal parsed = parse_json(text).value();
  state.counters["records"] = static_cast<double>(parsed.as_array().size());
  state.counters["view_units"] = static_cast<double>(units);
}
BENCHMARK(BM_FoldText)->Unit(benchmark::kMillisecond);

// The peer: reading the same text alone.
void BM_FoldTextParseOnly(benchmark::State& state) {
  const Units& text = library_text();
  for (auto _ : state) {
    Result<JsVal> r = parse_json(text);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FoldTextParseOnly)->Unit(benchmark::kMillisecond);

// The rule as called today: the text read, folded, and the view built as a value.
void BM_FoldTextRule(benchmark::State& state) {
  const Units& text = library_text();
  for (auto _ : state) {
    Result<JsVal> r = call("fold", {JsVal::string(text)});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FoldTextRule)->Unit(benchmark::kMillisecond);

// Folds `records` to the view's exact JSON text.
void run_fold(benchmark::State& state, const JsVal& records) {
  std::size_t units = 0;
  for (auto _ : state) {
    Units out;
    if (!fold_json(records, out)) state.SkipWithError("no exact text");
    units = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["records"] = static_cast<double>(records.as_array().size());
  state.counters["view_units"] = static_cast<double>(units);
}

void BM_FoldLibrary(benchmark::State& state) {
  const JsVal records = library(static_cast<std::size_t>(state.range(0)), 300);
  run_fold(state, records);
}
BENCHMARK(BM_FoldLibrary)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The same fold with the view built as a value (fold_full, as the rule returns it).
void BM_FoldLibraryView(benchmark::State& state) {
  const JsVal records = library(static_cast<std::size_t>(state.range(0)), 300);
  for (auto _ : state) {
    FoldOut out = fold_full(records);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FoldLibraryView)->Arg(50000)->Unit(benchmark::kMillisecond);

// One lineage that is a single chain.
void BM_FoldChain(benchmark::State& state) {
  Log log(1);
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string prev;
  for (std::size_t i = 0; i < n; ++i) {
    std::string id = Log::name("ver", i);
    log.version(static_cast<double>(i), "L", id, i ? &prev : nullptr, static_cast<double>(i + 1));
    prev = std::move(id);
  }
  run_fold(state, log.take());
}
BENCHMARK(BM_FoldChain)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A chain with a leaf hanging off every version.
void BM_FoldComb(benchmark::State& state) {
  Log log(2);
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string prev;
  for (std::size_t i = 0; i < n; ++i) {
    std::string id = Log::name("ver", i);
    log.version(static_cast<double>(2 * i), "L", id, i ? &prev : nullptr, 1);
    log.version(static_cast<double>(2 * i + 1), "L", Log::name("leaf", i), &id, static_cast<double>(i % 7));
    prev = std::move(id);
  }
  run_fold(state, log.take());
}
BENCHMARK(BM_FoldComb)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

// n children under the deep end of a chain of n tombstoned versions.
void BM_FoldTombstonedChain(benchmark::State& state) {
  Log log(3);
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string prev;
  for (std::size_t i = 0; i < n; ++i) {
    std::string id = Log::name("dead", i);
    log.version(static_cast<double>(i), "L", id, i ? &prev : nullptr, 1);
    log.tombstone(static_cast<double>(i), "version", id);
    prev = std::move(id);
  }
  for (std::size_t i = 0; i < n; ++i)
    log.version(static_cast<double>(n + i), "L", Log::name("child", i), &prev, 1);
  run_fold(state, log.take());
}
BENCHMARK(BM_FoldTombstonedChain)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond);

// n children pointing into a cycle of n tombstoned versions.
void BM_FoldTombstonedCycle(benchmark::State& state) {
  Log log(4);
  const auto n = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < n; ++i) {
    const std::string parent = Log::name("dead", (i + 1) % n);
    log.version(static_cast<double>(i), "L", Log::name("dead", i), &parent, 1);
    log.tombstone(static_cast<double>(i), "version", Log::name("dead", i));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string parent = Log::name("dead", (i * 7919) % n);
    log.version(static_cast<double>(n + i), "L", Log::name("child", i), &parent, 1);
  }
  run_fold(state, log.take());
}
BENCHMARK(BM_FoldTombstonedCycle)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond);

// n lineages of 5 versions each, all merged into the first.
void BM_FoldMergedIntoOne(benchmark::State& state) {
  Log log(5);
  const auto n = static_cast<std::size_t>(state.range(0));
  std::size_t lc = 0;
  for (std::size_t l = 0; l < n; ++l) {
    std::string prev;
    for (std::size_t k = 0; k < 5; ++k) {
      std::string id = Log::name("ver", l * 5 + k);
      log.version(static_cast<double>(++lc), Log::name("lin", l), id, k ? &prev : nullptr,
                  static_cast<double>(k + 1));
      prev = std::move(id);
    }
  }
  for (std::size_t l = 1; l < n; ++l)
    log.add("merge", static_cast<double>(++lc),
            obj({{"keeper_lineage", JsVal::ascii(Log::name("lin", 0))},
                 {"consumed_lineage", JsVal::ascii(Log::name("lin", l))}}));
  run_fold(state, log.take());
}
BENCHMARK(BM_FoldMergedIntoOne)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Disk reads as the fold sees the library (tombstoned versions are gone from disk), one per
// lineage.
JsVal reads_for(const JsVal& records) {
  const FoldOut fold = fold_full(records);
  const JsVal& view = fold.view;
  const std::set<Units> dead(fold.tombstoned_versions.begin(), fold.tombstoned_versions.end());
  Array reads;
  for (const JsVal& l : get(view, "lineages").as_array()) {
    Array versions;
    for (const JsVal& v : get(l, "versions").as_array())
      if (!dead.count(get(v, "id").as_string()))
        versions.push_back(obj({{"id", get(v, "id")},
                              {"parent", get(v, "effectiveParent")},
                              {"seq", get(v, "seq")},
                              {"syncing", JsVal::boolean(false)}}));
    reads.push_back(obj({{"lineage_id", get(l, "lineage_id")},
                         {"versions", JsVal::array(std::move(versions))},
                         {"current", get(l, "current").is_null() ? JsVal::ascii("") : get(l, "current")},
                         {"placement", get(l, "placement")}}));
  }
  return JsVal::array(std::move(reads));
}

const JsVal& compare_library() {
  static const JsVal records = parse_json(library_text()).value();
  return records;
}

void BM_FoldReadsCompare(benchmark::State& state) {
  const JsVal& records = compare_library();
  const JsVal reads = reads_for(records);
  const JsVal opts = obj({{"all", JsVal::boolean(true)}});
  for (auto _ : state) {
    JsVal out = compare_js(records, reads, opts);
    benchmark::DoNotOptimize(out);
  }
  const JsVal out = compare_js(records, reads, opts);
  state.counters["agreed"] = get(out, "agreed").as_number();
  state.counters["total"] = get(out, "total").as_number();
}
BENCHMARK(BM_FoldReadsCompare)->Unit(benchmark::kMillisecond);

// The peer: the fold alone on the same records (to its view's text).
void BM_FoldReadsCompareFoldOnly(benchmark::State& state) {
  run_fold(state, compare_library());
}
BENCHMARK(BM_FoldReadsCompareFoldOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid
