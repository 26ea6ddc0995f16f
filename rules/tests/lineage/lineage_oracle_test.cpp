// The lineage and merge rules against the host runtime's own answers on seeded inputs
// (tests/oracle/lineage-cases.js writes them at build time): sort orders by UTF-16 code units and
// stability, Map lookups, Number conversion of positions, Math.trunc and the warning pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "morvid/rules/call.hpp"
#include "oracle.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

// Replays seeded cases recorded from the host runtime through the lineage and merge rules, and
// checks each rule's answer against the runtime's. The case list is loaded once and shared by
// every test. Each test first asserts a minimum count for its op, then skips the cases of other
// ops. Values JSON cannot carry are rebuilt by decode before use. Rules run through ok_value, so a
// refusal is recorded as a failure while the loop goes on, and ids_of turns result lists into
// shown ids for comparison.
const std::vector<JsVal>& cases() {
  static const std::vector<JsVal> all = testing::oracle_cases("lineage-cases");
  return all;
}

// {"$": ...} stands for a value JSON cannot hold.
JsVal decode(const JsVal& v) {
  // Only an object whose single key is "$" is a marker. A "$" string not listed below falls
  // through, and the object is returned as it is. Markers nested inside objects are not decoded.
  if (const Object* o = v.if_object(); o && o->size() == 1 && o->front().key == u"$") {
    const Units& s = o->front().value.as_string();
    if (s == u"undefined") return JsVal();
    if (s == u"NaN") return JsVal::number(std::numeric_limits<double>::quiet_NaN());
    if (s == u"Infinity") return JsVal::number(std::numeric_limits<double>::infinity());
    if (s == u"-Infinity") return JsVal::number(-std::numeric_limits<double>::infinity());
    if (s == u"-0") return JsVal::number(-0.0);
  }
  // Arrays are decoded element by element, so a marker can sit at any depth of nested arrays.
  if (const Array* a = v.if_array()) {
    Array out;
    for (const JsVal& e : *a) out.push_back(decode(e));
    return JsVal::array(std::move(out));
  }
  return v;
}

// Runs a rule and returns its value. A refusal adds a non-fatal failure naming the rule and its
// refusal code, then yields undefined, so the caller keeps checking the remaining cases.
JsVal ok_value(std::string_view rule, std::vector<JsVal> args) {
  Result<JsVal> r = call(rule, std::move(args));
  if (!r.ok()) {
    ADD_FAILURE() << rule << " refused " << r.refusal().code();
    return JsVal();
  }
  return std::move(r).value();
}

// Collects the shown form of each element's key field, in list order. A value that is not an array
// gives an empty list, which fails against any non-empty expected order.
std::vector<std::string> ids_of(const JsVal& list, std::string_view key) {
  std::vector<std::string> out;
  if (const Array* a = list.if_array())
    for (const JsVal& e : *a) out.push_back(show(get(e, key)));
  return out;
}

// Counts the seeded cases whose op equals the given string. Each test asserts a floor on this
// count, so a truncated case file fails instead of passing with no iterations.
int count(std::string_view op) {
  int n = 0;
  for (const JsVal& c : cases()) n += is_string_eq(get(c, "op"), op);
  return n;
}

TEST(LineageOracle, ChainOrderOfInterleavingAndUnmergeGroups) {
  ASSERT_GT(count("chain"), 100);
  for (const JsVal& c : cases()) {
    if (!is_string_eq(get(c, "op"), "chain")) continue;
    const JsVal& nodes = get(c, "nodes");
    std::vector<std::string> order;
    for (const JsVal& id : get(c, "order").as_array()) order.push_back(show(id));

    // With K as the keeper lineage, the runtime's order of all nodes is the expected "ordered"
    // output.
    JsVal merged = ok_value("interleaveLineages", {nodes, J(R"("K")")});
    EXPECT_EQ(ids_of(get(merged, "ordered"), "id"), order) << show(nodes);

    // The runtime's order restricted to each group is the order of that group.
    std::vector<std::string> popped, kept;
    // Walks the runtime order and files each id by its node's prior lineage. "P" goes to popped,
    // and any other value or none goes to kept, so both lists keep the runtime's relative order.
    for (const std::string& id : order)
      for (const JsVal& n : nodes.as_array())
        if (show(get(n, "id")) == id) (is_string_eq(get(n, "prior_lineage_id"), "P") ? popped : kept).push_back(id);
    JsVal plan = ok_value("planUnmergeLayer", {nodes, J(R"([{"consumed_lineage_id":"P"}])"), J(R"("K")")});
    // When a group is empty, the plan gives a reason instead of groups. With both empty the popped
    // check wins, so the expected reason is "layer-empty".
    if (popped.empty() || kept.empty()) {
      EXPECT_TRUE(is_string_eq(get(plan, "reason"), popped.empty() ? "layer-empty" : "keeper-empty"));
      continue;
    }
    EXPECT_EQ(ids_of(get(get(plan, "poppedGroup"), "nodes"), "id"), popped) << show(nodes);
    EXPECT_EQ(ids_of(get(get(plan, "keeperGroup"), "nodes"), "id"), kept) << show(nodes);
  }
}

TEST(LineageOracle, ChangelogDateOrderIsStable) {
  ASSERT_GT(count("dates"), 50);
  for (const JsVal& c : cases()) {
    if (!is_string_eq(get(c, "op"), "dates")) continue;
    const Array& entries = get(c, "entries").as_array();
    std::vector<std::string> want;
    for (const JsVal& id : get(c, "order").as_array()) want.push_back(show(id));
    // Keeper entries then other entries, in the order given; the tip is the first entry.
    const std::size_t half = entries.size() / 2;
    // With 5 entries half is 2: entries 0 and 1 form the keeper part and entries 2, 3 and 4 the
    // other part. An odd count puts the extra entry in the other part.
    JsVal parts = obj({{"keeper", JsVal::array(Array(entries.begin(), entries.begin() + half))},
                       {"other", JsVal::array(Array(entries.begin() + half, entries.end()))},
                       {"tip", obj({{"id", get(entries[0], "version_id")}})}});
    EXPECT_EQ(ids_of(ok_value("buildMergedChangelog", {parts, JsVal::number(0)}), "version_id"), want)
        << show(get(c, "entries"));
    JsVal rebuild = obj({{"keeperOrigin", JsVal::array(Array(entries.begin(), entries.begin() + half))},
                         {"survivingLayers", JsVal::array({obj({{"consumed_changelog",
                              JsVal::array(Array(entries.begin() + half, entries.end()))}})})},
                         {"keeperTipNode", obj({{"id", get(entries[0], "version_id")}})}});
    // The rebuild gets the same split, with the other part as the consumed changelog of one
    // surviving layer, and must reach the same stable order.
    EXPECT_EQ(ids_of(ok_value("rebuildMergedChangelogFromParts", {rebuild, JsVal::number(0)}), "version_id"),
              want)
        << show(get(c, "entries"));
  }
}

TEST(LineageOracle, GroupsOrderedForASplice) {
  ASSERT_GT(count("groups"), 50);
  for (const JsVal& c : cases()) {
    if (!is_string_eq(get(c, "op"), "groups")) continue;
    // Compared as shown text, so key order and every value in the result must match the runtime's
    // exactly.
    JsVal got = ok_value("orderGroupsForSplice", {get(c, "groups"), get(c, "removed")});
    EXPECT_EQ(show(got), show(get(c, "want"))) << show(get(c, "groups")) << show(get(c, "removed"));
  }
}

TEST(LineageOracle, VersionByIdReadAsAMap) {
  ASSERT_GT(count("map"), 100);
  for (const JsVal& c : cases()) {
    if (!is_string_eq(get(c, "op"), "map")) continue;
    // The probe is decoded, so it can be NaN, -0, Infinity or undefined. This checks how the rule
    // matches such keys against what the runtime's Map reported.
    const JsVal probe = decode(get(c, "probe"));
    // One entry with the probe as its id; the tip is that entry, so no note entry is added.
    JsVal parts = obj({{"keeperOrigin", JsVal::array({obj({{"version", JsVal::ascii("orig")},
                                                           {"version_id", probe}})})},
                       {"survivingLayers", J(R"([{"consumed_changelog":[]}])")},
                       {"keeperTipNode", obj({{"id", probe}})},
                       {"versionById", decode(get(c, "pairs"))}});
    JsVal got = ok_value("rebuildMergedChangelogFromParts", {parts});
    ASSERT_TRUE(got.is_array() && got.as_array().size() == 1) << show(got);
    const JsVal& version = get(got.as_array()[0], "version");
    std::string want = R"("orig")";
    // When the runtime's Map has the probe, its value replaces the entry's own version, even when
    // that value is undefined. Otherwise "orig" stays.
    if (is_true(get(c, "has")))
      want = is_true(get(c, "valueUndefined")) ? "undefined" : show(get(c, "value"));
    EXPECT_EQ(show(version), want) << show(get(c, "pairs")) << " probe " << show(probe);
  }
}

TEST(LineageOracle, IndexConversionAndTruncation) {
  ASSERT_GT(count("index"), 50);
  for (const JsVal& c : cases()) {
    if (!is_string_eq(get(c, "op"), "index")) continue;
    const JsVal x = decode(get(c, "x"));
    const double n = get(c, "n").as_number();
    Array steps;
    // Builds n steps with id "d". The single fragment step has no id, so after the merge it is the
    // only step that is not "d".
    for (double i = 0; i < n; ++i) steps.push_back(obj({{"id", JsVal::ascii("d")}}));
    JsVal doc = obj({{"steps", JsVal::array(steps)}});
    JsVal fragment = J(R"({"steps":[{}]})");
    JsVal options = obj({{"mode", JsVal::ascii("insert")}, {"index", x}});
    JsVal merged = ok_value("mergeSteps", {doc, fragment, options, JsVal::array()});
    const Array& out = get(get(merged, "doc"), "steps").as_array();
    // Stays -1 if the fragment step never appears among the merged steps.
    double pos = -1;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (!is_string_eq(get(out[i], "id"), "d")) pos = static_cast<double>(i);
    EXPECT_EQ(pos, get(c, "pos").as_number()) << show(x) << " in " << n;

    JsVal kept = ok_value("keptIndexFor", {x, JsVal::array()});
    if (const double* want = get(c, "kept").if_number()) {
      ASSERT_TRUE(kept.is_number()) << show(x);
      EXPECT_EQ(kept.as_number(), *want) << show(x);
      // EXPECT_EQ treats 0 and -0 as equal, so the sign bit is checked separately against the
      // runtime's keptNegZero flag.
      EXPECT_EQ(std::signbit(kept.as_number()), is_true(get(c, "keptNegZero"))) << show(x);
    } else {
      // A case without a numeric kept value expects the rule to give null.
      EXPECT_TRUE(kept.is_null()) << show(x);
    }
  }
}

TEST(LineageOracle, ImportWarningPattern) {
  ASSERT_GT(count("warning"), 100);
  for (const JsVal& c : cases()) {
    if (!is_string_eq(get(c, "op"), "warning")) continue;
    // Compares shown results as strings; the failure message prints the input text as UTF-8.
    EXPECT_EQ(testing::run("isImportWarning", {get(c, "text")}), show(get(c, "want")))
        << to_utf8(get(c, "text").as_string());
  }
}

}  // namespace
}  // namespace morvid
