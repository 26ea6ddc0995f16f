// Cost of the name, path and process-file rules on the inputs they see: typical file names and
// paths, a process file at the step limit, and hostile 100,000-unit names.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "documents/ident.hpp"
#include "morvid/rules/json.hpp"
#include "documents/pathlex.hpp"
#include "documents/process.hpp"

namespace {

using morvid::JsVal;
using morvid::Units;
using morvid::UnitsView;

// Built once, on first use, by the lambda that initialises this function-local static, so each
// benchmark iteration times the parse alone; the text holds 5,000 steps and 200 history entries.
const Units& process_text() {
  static const Units text = [] {
    std::string s = R"({"schema":"morvid.process/3","id":"proc-1","title":"Onboarding","steps":[)";
    for (int i = 0; i < 5000; ++i) {
      if (i) s += ",";
      // Every tenth step (i = 9, 19, 29, ...) is a text step; the other 4,500 are sop steps, each
      // with its own lineage id made from i.
      if (i % 10 == 9)
        s +=
            R"({"type":"text","text_title":"Check","text_body":"Confirm the badge works.","added_at":"2024-03-01T10:00:00Z"})";
      else
        s +=
            R"({"type":"sop","ref_lineage_id":"lin-)" + std::to_string(i) +
            R"(","title_snapshot":"Open the account","version_snapshot":"2.1","added_at":"2024-03-01T10:00:00Z","note":"x"})";
    }
    s += R"(],"history":[)";
    for (int i = 0; i < 200; ++i) {
      if (i) s += ",";
      s += R"({"at":"2024-03-01T10:00:00Z","author":"ana","kind":"edited","changes":["steps"]})";
    }
    s += "]}";
    // Converted from UTF-8 to Units here, once, so the conversion never falls inside the timed
    // loop.
    return morvid::from_utf8(s);
  }();
  return text;
}

void BM_ParseProcess5000Steps(benchmark::State& state) {
  const Units& text = process_text();
  for (auto _ : state) benchmark::DoNotOptimize(morvid::parse_process(text));
  // Units are 16-bit code units, so each one counts as two bytes in the throughput figure.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_ParseProcess5000Steps)->Unit(benchmark::kMillisecond);

void BM_ResolvePosix(benchmark::State& state) {
  // Three pieces, the middle one with a parent-directory step, resolved against the given base
  // path.
  const std::array<UnitsView, 3> pieces = {u"/Users/ana/Library/SOPs", u"team/../shared",
                                           u"onboarding.mdproc"};
  for (auto _ : state)
    benchmark::DoNotOptimize(morvid::resolve(false, u"/Users/ana", pieces, false));
}
BENCHMARK(BM_ResolvePosix);

void BM_ResolveWin32(benchmark::State& state) {
  // The same shape as the POSIX case, with backslash separators, drive-letter paths and both flags
  // set to true.
  const std::array<UnitsView, 3> pieces = {u"C:\\Users\\ana\\SOPs", u"team\\..\\shared",
                                           u"onboarding.mdproc"};
  for (auto _ : state)
    benchmark::DoNotOptimize(morvid::resolve(true, u"C:\\Users\\ana", pieces, true));
}
BENCHMARK(BM_ResolveWin32);

void BM_SafeJoinUnder(benchmark::State& state) {
  // Three plain relative segments, passed as a JsVal array as the rule receives them, to be joined
  // under the second path.
  const JsVal segs =
      JsVal::array({JsVal::ascii("lineage-12"), JsVal::ascii("versions"), JsVal::ascii("v3.json")});
  for (auto _ : state)
    benchmark::DoNotOptimize(
        morvid::safe_join_under(false, u"/Users/ana", u"/Users/ana/SOPs", segs, false));
}
BENCHMARK(BM_SafeJoinUnder);

void BM_ConflictNameTypical(benchmark::State& state) {
  // Four names run per iteration; the items counter set after the loop turns the timing into a
  // per-name figure.
  const std::array names = {JsVal::ascii("Onboarding (Ana's conflicted copy 2024-03-01)"),
                            JsVal::ascii("onboarding-DESKTOP-AB12"), JsVal::ascii("Onboarding (2)"),
                            JsVal::ascii("Onboarding checklist for new staff")};
  for (auto _ : state)
    for (const JsVal& n : names) benchmark::DoNotOptimize(morvid::parse_conflict_name(n));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_ConflictNameTypical);

void BM_ConflictNameHostile100k(benchmark::State& state) {
  // Three-unit pieces are appended until the size reaches at least 100,000 (33,334 pieces, 100,002
  // units), so the single closing suffix comes only after that many unclosed opening parentheses.
  std::string s;
  while (s.size() < 100000) s += "a (";
  s += "'s conflicted copy)";
  const JsVal name = JsVal::ascii(s);
  for (auto _ : state) benchmark::DoNotOptimize(morvid::parse_conflict_name(name));
}
BENCHMARK(BM_ConflictNameHostile100k)->Unit(benchmark::kMicrosecond);

void BM_SanitizeFilename(benchmark::State& state) {
  // A title mixing non-ASCII letters, a colon, parentheses and an en dash, so the call meets
  // characters beyond plain letters and digits.
  const Units title = u"Überprüfung: Quarterly Safety Walk-through (Building 7) – v2";
  for (auto _ : state) benchmark::DoNotOptimize(morvid::sanitize_filename(title));
}
BENCHMARK(BM_SanitizeFilename);

void BM_ComputerLabel(benchmark::State& state) {
  // A host name with an apostrophe, a numbered suffix in parentheses and a trailing .local part.
  const JsVal name = JsVal::ascii("Ana's MacBook Pro (2).local");
  for (auto _ : state) benchmark::DoNotOptimize(morvid::computer_label(name));
}
BENCHMARK(BM_ComputerLabel);

}  // namespace
