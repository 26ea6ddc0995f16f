// Step merging, splicing and the lineage plans on large inputs, through the dispatcher as
// rulesCall runs them. The argument copies each call consumes are made outside the timing; the
// peers are plain deep copies of the same document, the least any merge that returns a new
// document must do.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "morvid/rules/call.hpp"
#include "rule_bench.hpp"

namespace morvid {
namespace {

// Every fixture string passes through here, so all texts reach the rules as UTF-8 JsVal values.
JsVal text(const std::string& s) {
  return JsVal::utf8(s);
}

// Step i gets the one-based step_number i + 1 and the frame_path "frames/i.png", the same path
// document() gives frame i as original_path; for i = 3 that is step_number 4 and frames/3.png on
// both sides.
JsVal doc_step(int i) {
  const std::string n = std::to_string(i);
  return obj({{"id", text("step-" + n)},
              {"step_number", JsVal::number(i + 1)},
              {"instruction", text("Open the valve V" + n + " and wait until the gauge settles; ΟΔΟΣ check.")},
              {"notes", text("Keep the guard closed while the press cycles.")},
              {"image_caption", text("Valve " + n)},
              {"has_screenshot", JsVal::boolean(true)},
              {"crop_hint", JsVal::null()},
              {"is_section_header", JsVal::boolean(false)},
              {"annotations", JsVal::array({obj({{"x", JsVal::number(10)}, {"y", JsVal::number(20)}})})},
              {"frame_path", text("frames/" + n + ".png")}});
}

// The frame carries the same one-based step_number as its step, so frame i and step i agree on
// both path and number.
JsVal frame(const std::string& path, int i) {
  return obj({{"original_path", text(path)},
              {"step_number", JsVal::number(i + 1)},
              {"w", JsVal::number(1440)},
              {"h", JsVal::number(900)}});
}

// A document of n steps, each with its frame.
JsVal document(int n) {
  // Both lists grow in the same loop, so index i of steps and index i of original_frames always
  // describe the same step.
  Array steps, frames;
  for (int i = 0; i < n; ++i) {
    steps.push_back(doc_step(i));
    frames.push_back(frame("frames/" + std::to_string(i) + ".png", i));
  }
  return obj({{"title", text("Press set-up")},
              {"steps", JsVal::array(std::move(steps))},
              {"original_frames", JsVal::array(std::move(frames))},
              {"frames_dir", text("frames")}});
}

// A fragment of k imported steps with their frames, named apart by `tag`.
JsVal fragment(int k, const std::string& tag) {
  // Imported steps carry no id and no step_number; the `extra` field is their index i.
  Array steps, frames;
  for (int i = 0; i < k; ++i) {
    // The tag in the path keeps fragments apart: BM_SpliceGroups builds one fragment per tag g0 to
    // g99, and without distinct tags their import paths would collide.
    const std::string path = "import/" + tag + "-" + std::to_string(i) + ".png";
    steps.push_back(obj({{"instruction", text("Imported step " + std::to_string(i))},
                         {"notes", text("From the uploaded file.")},
                         {"frame_path", text(path)},
                         {"extra", JsVal::number(i)}}));
    frames.push_back(frame(path, i));
  }
  return obj({{"steps", JsVal::array(std::move(steps))},
              {"original_frames", JsVal::array(std::move(frames))},
              {"frames_dir", text("import")}});
}

// The minted ids are sized to cover the document plus every imported step: n + 100 for one
// fragment of 100 steps, and n + 1000 for 100 groups of 10.
Array ids(int n) {
  Array out;
  for (int i = 0; i < n; ++i) out.push_back(text("minted-" + std::to_string(i)));
  return out;
}

// The shared runner times the call; this wrapper only records range(0) as the complexity N.
void run_rule(benchmark::State& state, const char* rule, const std::vector<JsVal>& args) {
  bench::run_rule(state, rule, args);
  state.SetComplexityN(state.range(0));
}

// Deep copies of the document, disposed of outside the timing.
void run_copies(benchmark::State& state, const JsVal& doc, int copies) {
  // Only the copying is timed; the reserve keeps vector growth out of it, and the clear runs with
  // timing paused.
  for (auto _ : state) {
    std::vector<JsVal> made;
    made.reserve(static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; ++i) made.push_back(doc);
    benchmark::DoNotOptimize(made);
    state.PauseTiming();
    made.clear();
    state.ResumeTiming();
  }
}

void BM_MergeStepsInsert(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The fragment goes in the middle of the document; for n = 500 the index is 250.
  JsVal options = obj({{"mode", text("insert")}, {"index", JsVal::number(n / 2)}});
  run_rule(state, "mergeSteps", {document(n), fragment(100, "f"), options, JsVal::array(ids(n + 100))});
}
BENCHMARK(BM_MergeStepsInsert)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PeerOneDeepCopy(benchmark::State& state) {
  // Peer for mergeSteps: one deep copy of a document of the same size.
  run_copies(state, document(static_cast<int>(state.range(0))), 1);
}
BENCHMARK(BM_PeerOneDeepCopy)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// 100 groups of 10 steps spread over the document, ordered as the host orders them.
void BM_SpliceGroups(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Array groups;
  // g runs down from 99 to 0, so the groups are listed from the highest anchor to the lowest.
  for (int g = 99; g >= 0; --g) {
    JsVal group = fragment(10, "g" + std::to_string(g));
    // The anchor is g * n / 100, computed in double; for n = 500, g = 99 gives 495 and g = 0 gives
    // 0.
    const double at = static_cast<double>(g) * n / 100;
    // The anchor, keptIndex and mode entries are appended after the fragment's own steps,
    // original_frames and frames_dir.
    Object& entries = group.as_object();
    entries.push_back(Entry{u"anchor", JsVal::number(at)});
    entries.push_back(Entry{u"keptIndex", JsVal::number(at)});
    entries.push_back(Entry{u"mode", text("insert")});
    groups.push_back(std::move(group));
  }
  run_rule(state, "spliceGroups",
           {document(n), JsVal::array(std::move(groups)), obj({{"frames_dir", text("import")}}),
            JsVal::array(ids(n + 1000))});
}
BENCHMARK(BM_SpliceGroups)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PeerHundredDeepCopies(benchmark::State& state) {
  // Peer for spliceGroups: one deep copy per group, 100 in all.
  run_copies(state, document(static_cast<int>(state.range(0))), 100);
}
BENCHMARK(BM_PeerHundredDeepCopies)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Scaling rows: each input size against a tenth of it.
void BM_PlaceIndexInGroup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Array keys, kept, group;
  for (int i = 0; i < n; ++i) {
    keys.push_back(text("key-" + std::to_string(i)));
    kept.push_back(JsVal::number(i));
    group.push_back(text("group-" + std::to_string(i)));
  }
  // The last key is the only entry that appears in both lists, so any search of the group has to
  // cover all n entries before it finds it.
  group.back() = keys.back();  // found at the very end
  run_rule(state, "placeIndexInGroup",
           {JsVal::array(std::move(keys)), JsVal::array(std::move(kept)), JsVal::array(std::move(group)),
            JsVal::number(n - 1)});
}
BENCHMARK(BM_PlaceIndexInGroup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MergeWarnings(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Array doc_warnings, frag_warnings;
  for (int i = 0; i < n; ++i) {
    doc_warnings.push_back(text("Document warning " + std::to_string(i)));
    // i % (n / 2) makes every fragment warning occur twice; for n = 10000, i = 7 and i = 5007 give
    // the same text.
    frag_warnings.push_back(text(std::to_string(i % (n / 2)) +
                                 " screenshots from the uploaded document could not be matched to a step."));
  }
  // With empty step lists, only the warnings give the merge any work.
  JsVal doc = obj({{"steps", JsVal::array()}, {"warnings", JsVal::array(std::move(doc_warnings))}});
  JsVal frag = obj({{"steps", JsVal::array()}, {"warnings", JsVal::array(std::move(frag_warnings))}});
  // The options are Undefined and the list of minted ids is empty.
  run_rule(state, "mergeSteps", {doc, frag, JsVal(), JsVal::array()});
}
BENCHMARK(BM_MergeWarnings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_InterleaveLineages(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Array nodes;
  for (int i = 0; i < n; ++i) {
    const bool keeper = i % 2 == 0;
    // The years come from (i * 7919) % 25, so creation order does not follow index order: i = 1
    // gives 2019 and i = 2 gives 2013. Only 25 distinct dates exist, so many nodes share a
    // timestamp.
    const std::string day = std::to_string(2000 + (i * 7919) % 25) + "-01-01T00:00:00Z";
    nodes.push_back(obj({{"id", text((keeper ? "k" : "o") + std::to_string(i))},
                         {"lineage_id", text(keeper ? "keeper" : "other")},
                         {"parent_version_id", i > 1 ? text((keeper ? "k" : "o") + std::to_string(i - 2)) : JsVal::null()},
                         {"created_at", text(day)},
                         {"path", text("/library/sop/" + std::to_string(i) + ".json")},
                         {"isTip", JsVal::boolean(i >= n - 2)}}));
  }
  run_rule(state, "interleaveLineages", {JsVal::array(std::move(nodes)), text("keeper")});
}
BENCHMARK(BM_InterleaveLineages)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvid
