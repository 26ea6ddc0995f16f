// Merging lineages: edges, the interleaved chain, renumbering, merge layers and unmerge plans,
// through the rule table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "morvid/rules/call.hpp"
#include "saving/versions.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::run;

TEST(EdgesOf, NormalisesOrRejectsTheWholeList) {
  // A first argument that is not an array gives []. One bad entry makes the whole result null: a
  // non-Object, a seq that is not a whole number from 1, an id with a space or longer than 64
  // units, or a parent that is "" or not a String. Good entries keep only version_id,
  // parent_version_id (null when missing) and seq, in input order.
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {R"(["abc"])", "[]"},
      {R"([[]])", "[]"},
      {R"([[{"version_id":"v1","seq":1,"x":9}]])",
       R"([{"version_id":"v1","parent_version_id":null,"seq":1}])"},
      {R"([[{"version_id":"v2","parent_version_id":"v1","seq":2},{"version_id":"v1","parent_version_id":null,"seq":1}]])",
       R"([{"version_id":"v2","parent_version_id":"v1","seq":2},{"version_id":"v1","parent_version_id":null,"seq":1}])"},
      {R"([[{"version_id":"v1","seq":1.5}]])", "null"},
      {R"([[{"version_id":"v1","seq":0}]])", "null"},
      {R"([[{"version_id":"v1","seq":"1"}]])", "null"},
      {R"([[{"version_id":"v 1","seq":1}]])", "null"},
      {R"([[{"version_id":"v1","parent_version_id":"","seq":1}]])", "null"},
      {R"([[{"version_id":"v1","parent_version_id":5,"seq":1}]])", "null"},
      {R"([[{"version_id":"v1","seq":1},7]])", "null"},
      {R"([[{"version_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","seq":1}]])",
       R"([{"version_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","parent_version_id":null,"seq":1}])"},
      {R"([[{"version_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","seq":1}]])", "null"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("edgesOf", J(c.args).as_array()), c.want) << c.args;
}

TEST(InterleaveLineages, StampsNodesInChainOrder) {
  // No "created_at": id descending. A node whose id holds a space is not a node.
  Array args = J(R"([[
      {"id":"a","lineage_id":"L1","parent_version_id":null,"path":"/a","isTip":false},
      {"id":"b c","lineage_id":"L1"},
      {"id":"b","lineage_id":"L2","prior_lineage_id":"L0","pre_merge_parent_version_id":"z",
       "parent_version_id":"q","isTip":true},
      5, null, {"id":""}
    ], "NEW"])").as_array();
  EXPECT_EQ(run("interleaveLineages", args),
            R"({"ok":true,"ordered":[)"
            R"({"id":"b","path":undefined,"origin_lineage_id":"L2","isTip":true,"new_lineage_id":"NEW",)"
            R"("new_parent_version_id":null,"new_version_seq":1,"prior_lineage_id":"L0","pre_merge_parent_version_id":"z"},)"
            R"({"id":"a","path":"/a","origin_lineage_id":"L1","isTip":false,"new_lineage_id":"NEW",)"
            R"("new_parent_version_id":"b","new_version_seq":2,"prior_lineage_id":"L1","pre_merge_parent_version_id":null}],)"
            R"("tipId":"a"})");
}

TEST(InterleaveLineages, OrdersByCreatedAtThenIdDescending) {
  Array args = J(R"([[
      {"id":"a10","created_at":"2024-01-02"},
      {"id":"a9","created_at":"2024-01-02"},
      {"id":"x","created_at":5},
      {"id":"b","created_at":"2024-01-01"}
    ]])").as_array();
  const std::string out = run("interleaveLineages", args);
  // 5 counts as "" and comes first; "a9" sorts before "a10" (descending by code units).
  const auto x = out.find(R"("id":"x")"), b = out.find(R"("id":"b")"),
             a9 = out.find(R"("id":"a9")"), a10 = out.find(R"("id":"a10")");
  EXPECT_LT(x, b);
  EXPECT_LT(b, a9);
  EXPECT_LT(a9, a10);
  // No second argument is given, so every node's new lineage id is undefined.
  EXPECT_NE(out.find(R"("new_lineage_id":undefined)"), std::string::npos);
}

TEST(InterleaveLineages, PriorLineageNullCountsAsPresentAndFailuresAreTexts) {
  Array args = J(R"([[{"id":"a","lineage_id":"L1","prior_lineage_id":null,
                       "pre_merge_parent_version_id":null,"parent_version_id":"p"}], 7])")
                   .as_array();
  const std::string out = run("interleaveLineages", args);
  // A prior_lineage_id of null stays null, and the pre-merge parent null stays rather than taking
  // the parent "p".
  EXPECT_NE(out.find(R"("prior_lineage_id":null,"pre_merge_parent_version_id":null)"),
            std::string::npos)
      << out;
  // Failures come back as ok false with a message: no nodes among the items, no arguments at all,
  // or an id given twice.
  EXPECT_EQ(run("interleaveLineages", {J("[5, {}]")}),
            R"({"ok":false,"error":"No versions to merge."})");
  EXPECT_EQ(run("interleaveLineages", {}), R"({"ok":false,"error":"No versions to merge."})");
  EXPECT_EQ(run("interleaveLineages", {J(R"([{"id":"a"},{"id":"b"},{"id":"a"}])")}),
            R"({"ok":false,"error":"Duplicate version id across the two lineages."})");
}

TEST(PlanMergeRenumber, ContinuesAfterTheKeepersLargestMajor) {
  // The run is the trailing rows whose origin === the last row's; the rows before it are the
  // keeper's. In the first case the keeper's largest major is 3, so o1's 1.2 becomes 4.0, o2's 1.5
  // becomes 4.3 and o3's 2.0 becomes 5.0. No keeper row, or a non-array argument, plans nothing.
  struct Case {
    const char* rows;
    const char* want;
  } cases[] = {
      {R"([{"ver":"3.4","origin":"k","id":"k1"},{"ver":"1.2","origin":"o","id":"o1"},
           {"ver":"1.5","origin":"o","id":"o2"},{"ver":"2.0","origin":"o","id":"o3"}])",
       R"([{"version_id":"o1","from":"1.2","to":"4.0"},{"version_id":"o2","from":"1.5","to":"4.3"},)"
       R"({"version_id":"o3","from":"2.0","to":"5.0"}])"},
      // Several versions may share a number, as the host gives them.
      {R"([{"ver":"1.0","origin":"k","id":"k1"},{"ver":"7.2","origin":"k","id":"k2"},
           {"ver":"2.5","origin":"o","id":"o1"},{"ver":"2.4","origin":"o","id":"o2"},
           {"ver":"1.0","origin":"o","id":"o3"}])",
       R"([{"version_id":"o1","from":"2.5","to":"8.0"},{"version_id":"o2","from":"2.4","to":"8.0"},)"
       R"({"version_id":"o3","from":"1.0","to":"8.0"}])"},
      // Unchanged numbers are left out.
      {R"([{"ver":"0.1","origin":"k","id":"k1"},{"ver":"1.0","origin":"o","id":"o1"}])", "[]"},
      // A falsy "ver" reads as 1.0 and reports "from" null; a Number "ver" is read through its text.
      {R"([{"ver":"2.0","origin":"k"},{"ver":"","origin":"o","id":"o1"},{"ver":1.5,"origin":"o","id":"o2"}])",
       R"([{"version_id":"o1","from":null,"to":"3.0"},{"version_id":"o2","from":1.5,"to":"3.5"}])"},
      // The run covers the whole list, or too few rows.
      {R"([{"ver":"1.0","origin":"o"},{"ver":"2.0","origin":"o"}])", "[]"},
      {R"([{"ver":"1.0","origin":"o"}])", "[]"},
      {R"("rows")", "[]"},
      // Object origins are never ===: the run is the last row alone.
      {R"([{"ver":"1.0","origin":{}},{"ver":"1.0","origin":{},"id":"x"}])",
       R"([{"version_id":"x","from":"1.0","to":"2.0"}])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("planMergeRenumber", {J(c.rows)}), c.want) << c.rows;
}

TEST(NormalizeMergeLayers, PositionsOfValidLayersOrOneDerivedLayer) {
  // With any valid layer the result is their positions, 0 and 3 here, skipping null and "b c".
  // With only invalid layers it is [] whatever the nodes say. An empty list derives one layer from
  // the first usable node whose prior is not the keeper's: v2's X, the "bad id" node skipped and Z
  // ignored. A null tip or non-array nodes give [].
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {R"([{"merge_layers":[{"consumed_lineage_id":"A"},null,{"consumed_lineage_id":"b c"},
                             {"consumed_lineage_id":"C"}]}, [], "K"])",
       "[0,3]"},
      {R"([{"merge_layers":[null]}, [{"id":"v","prior_lineage_id":"X"}], "K"])", "[]"},
      {R"([{"merge_layers":[]}, [{"id":"v1","prior_lineage_id":"K"},{"id":"bad id","prior_lineage_id":"Y"},
                                 {"id":"v2","prior_lineage_id":"X"},{"id":"v3","prior_lineage_id":"Z"}], "K"])",
       R"([{"seq":1,"consumed_lineage_id":"X","consumed_title":"","pre_merge_changelog":null}])"},
      {R"([null, [{"id":"v1","prior_lineage_id":"K"}], "K"])", "[]"},
      {R"([{}, "nodes", "K"])", "[]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("normalizeMergeLayers", J(c.args).as_array()), c.want) << c.args;
}

// Keeper K absorbed A (earlier) then B; one version made before any merge on each side.
constexpr const char* kMergedNodes = R"([
    {"id":"k1","created_at":"2024-01-01","prior_lineage_id":"K","pre_merge_parent_version_id":null,"path":"/k1","title":"Keep"},
    {"id":"a1","created_at":"2024-01-02","prior_lineage_id":"A","pre_merge_parent_version_id":null,"title":7},
    {"id":"b1","created_at":"2024-01-03","prior_lineage_id":"B","path":"/b1","title":"Bee"},
    {"id":"b2","created_at":"2024-01-03","prior_lineage_id":"B","path":"/b2"}
  ])";
// B comes last, so it is the latest layer and the one popped when no target is named.
constexpr const char* kTwoLayers = R"([{"consumed_lineage_id":"A"},{"consumed_lineage_id":"B"}])";

TEST(PlanUnmergeLayer, PopsTheLatestLayerByDefault) {
  // b1 and b2 share a time, so id descending puts b2 first and b1 becomes the popped tip. Popped
  // nodes take lineage B, lose the prior fields and re-chain from null. The keeper's k1 and a1
  // keep theirs because layer A remains, and a1 becomes the keeper's tip. A missing or non-String
  // title reads as "".
  EXPECT_EQ(run("planUnmergeLayer", {J(kMergedNodes), J(kTwoLayers), J(R"("K")"), JsVal::null()}),
            R"({"ok":true,"poppedGroup":{"lineageId":"B","tipId":"b1","nodes":[)"
            R"({"id":"b2","path":"/b2","title":"","lineage_id":"B","parent_version_id":null,"version_seq":1,"isTip":false},)"
            R"({"id":"b1","path":"/b1","title":"Bee","lineage_id":"B","parent_version_id":"b2","version_seq":2,"isTip":true}]},)"
            R"("keeperGroup":{"lineageId":"K","tipId":"a1","nodes":[)"
            R"({"id":"k1","path":"/k1","title":"Keep","lineage_id":"K","parent_version_id":null,"version_seq":1,"isTip":false,)"
            R"("prior_lineage_id":"K","pre_merge_parent_version_id":null},)"
            R"({"id":"a1","path":undefined,"title":"","lineage_id":"K","parent_version_id":"k1","version_seq":2,"isTip":true,)"
            R"("prior_lineage_id":"A","pre_merge_parent_version_id":null}]},)"
            R"("noLayersRemain":false,"targetLineageId":"B"})");
}

TEST(PlanUnmergeLayer, RefusesInItsOrder) {
  const std::string post_merge =
      R"({"ok":false,"reason":"post-merge-versions","error":"This SOP has versions created after a merge, )"
      R"(so it can’t be unmerged automatically. Delete the newer versions first."})";
  struct Case {
    const char* nodes;
    const char* layers;
    const char* target;
    std::string want;
  } cases[] = {
      {"[5]", kTwoLayers, "null",
       R"({"ok":false,"reason":"empty","error":"No versions found."})"},
      {kMergedNodes, "[]", "null",
       R"({"ok":false,"reason":"not-merged","error":"This SOP isn’t a merged lineage — there’s nothing to unmerge."})"},
      // A version made after the merge wins over a target that does not exist.
      {R"([{"id":"k1","prior_lineage_id":"K"},{"id":"n1"}])", kTwoLayers, R"("nope")", post_merge},
      {R"([{"id":"k1","prior_lineage_id":null}])", kTwoLayers, "null", post_merge},
      {kMergedNodes, R"([{"consumed_lineage_id":"A"},0])", "null",
       R"({"ok":false,"error":"The merge record is incomplete — can’t unmerge."})"},
      {kMergedNodes, kTwoLayers, R"("Q")",
       R"({"ok":false,"reason":"no-such-layer","error":"That merged SOP isn’t part of this lineage’s merge history."})"},
      {kMergedNodes, R"([{"consumed_lineage_id":"A"},{"consumed_lineage_id":"C"}])", "null",
       R"({"ok":false,"reason":"layer-empty","error":"That merge has no versions to separate."})"},
      {R"([{"id":"b1","prior_lineage_id":"B"}])", kTwoLayers, "null",
       R"({"ok":false,"reason":"keeper-empty","error":"Unmerging would leave the keeper empty — can’t separate."})"},
  };
  // The refusals come in this order: no nodes, no layers, a node without a prior lineage, a layer
  // that is not an Object, a target not among the layers, a layer with no nodes, then an empty
  // keeper. Unlike interleaveLineages, a null prior counts here as none. The third case shows the
  // post-merge check running before the target lookup.
  for (const Case& c : cases)
    EXPECT_EQ(run("planUnmergeLayer", {J(c.nodes), J(c.layers), J(R"("K")"), J(c.target)}), c.want)
        << c.nodes << " " << c.layers;
}

TEST(PlanUnmergeLayer, NamedTargetAndLastLayer) {
  const std::string out =
      run("planUnmergeLayer", {J(kMergedNodes), J(kTwoLayers), J(R"("K")"), J(R"("A")")});
  // Naming A pops it although B is the later layer, and B remaining keeps noLayersRemain false.
  EXPECT_EQ(out.rfind(R"({"ok":true,"poppedGroup":{"lineageId":"A","tipId":"a1")", 0), 0u) << out;
  EXPECT_NE(out.find(R"("noLayersRemain":false,"targetLineageId":"A"})"), std::string::npos);
  // One layer and no target argument; the keeper id 5 passes through as a Number, and popping the
  // only layer sets noLayersRemain.
  const std::string one =
      run("planUnmergeLayer", {J(kMergedNodes), J(R"([{"consumed_lineage_id":"B"}])"), J("5")});
  EXPECT_NE(one.find(R"("keeperGroup":{"lineageId":5,"tipId":"a1")"), std::string::npos) << one;
  EXPECT_NE(one.find(R"("noLayersRemain":true,"targetLineageId":"B"})"), std::string::npos);
}

}  // namespace
}  // namespace morvid

namespace morvid {
namespace {

// Two random lineages merged as the merge stamps them (the interleaved order, the keeper's
// lineage id, the prior lineage, new parents and seq), with one layer for the absorbed lineage:
// the unmerge plan gives back exactly each side's ids, in chain order, re-chained from 1.
TEST(PlanUnmergeLayer, UndoesAnInterleavedMerge) {
  // A fixed seed makes all 200 rounds the same from run to run.
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    Array nodes;
    std::vector<std::string> keeper_ids, other_ids;
    // 2 to 11 nodes. The first is always the keeper's and the second always the other's, so each
    // side has at least one.
    const int total = 2 + pick(10);
    for (int i = 0; i < total; ++i) {
      const bool keeper = i == 0 || (i != 1 && pick(2) == 0);
      // The index keeps ids unique, and the optional "a" suffix varies how ids sort when times
      // tie.
      const std::string id = (keeper ? "k" : "o") + std::to_string(i) + (pick(2) ? "a" : "");
      (keeper ? keeper_ids : other_ids).push_back(id);
      JsVal node = obj({{"id", JsVal::ascii(id)},
                        {"lineage_id", JsVal::ascii(keeper ? "K" : "O")},
                        {"parent_version_id", JsVal::null()},
                        {"created_at", JsVal::ascii("2024-01-0" + std::to_string(1 + pick(3)))}});
      nodes.push_back(std::move(node));
    }
    Result<JsVal> merged = call("interleaveLineages", {JsVal::array(nodes), JsVal::ascii("K")});
    ASSERT_TRUE(merged.ok());
    Array stamped;
    // Copies each stamp into the fields the unmerge plan reads, as the merge writes them;
    // created_at is not among them, hence the copy below.
    for (const JsVal& e : get(merged.value(), "ordered").as_array())
      stamped.push_back(obj({{"id", get(e, "id")},
                             {"lineage_id", get(e, "new_lineage_id")},
                             {"parent_version_id", get(e, "new_parent_version_id")},
                             {"seq", get(e, "new_version_seq")},
                             {"prior_lineage_id", get(e, "prior_lineage_id")},
                             {"pre_merge_parent_version_id", get(e, "pre_merge_parent_version_id")}}));
    // The merged nodes keep their original times.
    for (JsVal& s : stamped)
      for (const JsVal& n : nodes)
        if (get(n, "id") == get(s, "id")) set_key(s, "created_at", get(n, "created_at"));
    // One layer for O with keeper K, so the plan pops the whole other side.
    Result<JsVal> plan = call("planUnmergeLayer", {JsVal::array(stamped),
                                                   J(R"([{"consumed_lineage_id":"O"}])"), JsVal::ascii("K")});
    ASSERT_TRUE(plan.ok());
    // Returns a group's ids and checks that it is re-chained: seq runs 1, 2, …, and each parent is
    // the id before it, null for the first.
    auto group_ids = [&](const char* group) {
      std::vector<std::string> ids;
      double seq = 0;
      JsVal parent = JsVal::null();
      for (const JsVal& n : get(get(plan.value(), group), "nodes").as_array()) {
        ids.push_back(to_utf8(get(n, "id").as_string()));
        EXPECT_EQ(get(n, "version_seq"), JsVal::number(++seq));
        EXPECT_EQ(get(n, "parent_version_id"), parent);
        parent = get(n, "id");
      }
      return ids;
    };
    // Chain order of each side: the order of the merged chain restricted to that side.
    std::vector<std::string> want_kept, want_popped;
    // The expected sides are the merged order split by the 'k' prefix, so each side keeps its
    // relative order from the merged chain.
    for (const JsVal& e : get(merged.value(), "ordered").as_array()) {
      const std::string id = to_utf8(get(e, "id").as_string());
      (id[0] == 'k' ? want_kept : want_popped).push_back(id);
    }
    EXPECT_EQ(group_ids("poppedGroup"), want_popped);
    EXPECT_EQ(group_ids("keeperGroup"), want_kept);
    // The counts tie the expected sides back to the generated nodes, so a node dropped by the
    // merge would show here.
    EXPECT_EQ(want_kept.size(), keeper_ids.size());
    EXPECT_EQ(want_popped.size(), other_ids.size());
  }
}

}  // namespace
}  // namespace morvid
