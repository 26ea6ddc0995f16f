// One replay of a finished merge conversation of 2,000 versions (half of them absorbed,
// interleaved by time), as each "mergeNext" call of the host's last round runs it. The trace is
// recorded once by playing the merge against a host that answers every request directly.
// Peers in the same run: the trivial machine "createLibraryNext" on the same JSON text (it parses
// the text and stops at its first answer), so that text vs peer gives the machine's own share.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/machine.hpp"
#include "lineage/lineage_plan.hpp"
#include "morvid/rules/call.hpp"
#include "morvid/rules/json.hpp"
#include "rule_bench.hpp"
#include "value/json_scalar.hpp"

namespace morvid {
namespace {

JsVal text(const std::string& s) {
  return JsVal::utf8(s);
}

// The instant of step t, in the order the versions were made.
std::string at(int t) {
  std::string digits = std::to_string(t);
  return "2024-01-01T" + std::string(6 - digits.size(), '0') + digits;
}

// One lineage's read: n versions at instants first, first + 2, ..., chained in that order.
JsVal lineage_read(const char* lineage, const char* prefix, int n, int first) {
  Array nodes;
  for (int i = 0; i < n; ++i) {
    const std::string id = prefix + std::to_string(i);
    nodes.push_back(obj({{"id", text(id)},
                         {"lineage_id", text(lineage)},
                         {"parent_version_id", i == 0 ? JsVal::null() : text(prefix + std::to_string(i - 1))},
                         {"version_seq", JsVal::number(i + 1)},
                         {"created_at", text(at(first + 2 * i))},
                         {"version", text("1." + std::to_string(i))},
                         {"isTip", JsVal::boolean(i + 1 == n)}}));
  }
  return obj({{"lineage", text(lineage)}, {"nodes", JsVal::array(std::move(nodes))}});
}

// A host that answers at once and keeps the trace {k, a, o} as the real host stores it.
class RecordingHost final : public Io {
 public:
  RecordingHost(JsVal keeper, JsVal other) : keeper_(std::move(keeper)), other_(std::move(other)) {}
  Array trace;

 protected:
  Asked request(std::string_view kind, JsVal args) override {
    JsVal answer = JsVal::ascii("ok");
    if (kind == "read-keeper") answer = keeper_;
    else if (kind == "read-other") answer = other_;
    else if (kind == "arch-slot") answer = JsVal::ascii("none");
    else if (kind == "arch-link") answer = JsVal::boolean(false);
    else if (kind == "arch-sizes") answer = JsVal::boolean(true);
    Object entry;
    entry.push_back(Entry{u"k", JsVal::ascii(kind)});
    if (!args.is_undefined()) entry.push_back(Entry{u"a", std::move(args)});
    entry.push_back(Entry{u"o", answer});
    trace.push_back(json_shaped(JsVal::object(std::move(entry))));
    return {Asked::Status::Answer, std::move(answer)};
  }

 private:
  JsVal keeper_, other_;
};

// JSON.stringify(value) as UTF-8: the compact text the host stores (the trace holds no
// Undefined values).
void write_compact(const JsVal& v, std::string& out) {
  if (write_json_scalar(v, out)) return;
  if (const Array* a = v.if_array()) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i) out += ',';
      write_compact((*a)[i], out);
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const Entry& e : v.as_object()) {
    if (!first) out += ',';
    first = false;
    json_quote(e.key, out);
    out += ':';
    write_compact(e.value, out);
  }
  out += '}';
}

JsVal compact_text(const JsVal& v) {
  std::string out;
  write_compact(v, out);
  return JsVal::string(from_utf8(out));
}

struct Finished {
  JsVal input;
  JsVal trace;       // Array
  JsVal trace_text;  // the same trace as JSON text
};

const Finished& finished_merge() {
  static const Finished f = [] {
    constexpr int n = 2000;
    JsVal input = obj({{"keeper", obj({{"lineage_id", text("K")}, {"tip", obj({{"id", text("k999")}})}})},
                       {"other", obj({{"lineage_id", text("O")}})}});
    RecordingHost host(lineage_read("K", "k", n / 2, 0), lineage_read("O", "o", n / 2, 1));
    const JsVal end = merge(input, host);
    if (!is_string_eq(get(end, "end"), "merged")) throw std::runtime_error("the merge did not finish");
    JsVal trace = JsVal::array(std::move(host.trace));
    JsVal trace_text = compact_text(trace);
    return Finished{std::move(input), std::move(trace), std::move(trace_text)};
  }();
  return f;
}

using bench::run_rule;

// The machine alone, on the trace as values.
void BM_MergeReplayFinished2000(benchmark::State& state) {
  const Finished& f = finished_merge();
  run_rule(state, "mergeNext", {f.input, f.trace});
}
BENCHMARK(BM_MergeReplayFinished2000)->Unit(benchmark::kMillisecond);

// As the host calls it: the trace as JSON text, parsed by the dispatcher.
void BM_MergeNextFinished2000Text(benchmark::State& state) {
  const Finished& f = finished_merge();
  run_rule(state, "mergeNext", {f.input, f.trace_text});
}
BENCHMARK(BM_MergeNextFinished2000Text)->Unit(benchmark::kMillisecond);

void BM_PeerTrivialMachine2000Text(benchmark::State& state) {
  const Finished& f = finished_merge();
  run_rule(state, "createLibraryNext", {JsVal::null(), f.trace_text});
}
BENCHMARK(BM_PeerTrivialMachine2000Text)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid
