/*
 * Tests the comparison of disk reads with the fold of a fixed library, through both compare_js and
 * the foldReadsCompare rule. kLibrary holds one lineage per fold outcome, verdicts condenses each
 * result record to its id, reason and four counters, and l1 writes a read of lineage L1 so that a
 * case changes only its versions, current or placement. A usable read lineage yields one record,
 * in read order; with a truthy "all" option, unread fold lineages follow, and counts tallies every
 * reason code.
 */
#include <gtest/gtest.h>

#include "fold/fold_fixture.hpp"
#include "fold/fold_reads.hpp"
#include "morvid/rules/call.hpp"
#include "test_util.hpp"
#include "value/js.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::list;
using testing::rec;
using testing::run;
using testing::show;
using testing::ver;

// L1: a <- b (seq 2), placed F/s1, current b. T: tombstoned. M: merged into K. G: only a
// version whose parent is missing (pending, no current). Z: z1 <- z2 with z2 tombstoned.
// S: one version of seq 0. P: placed, without versions.
const std::string kLibrary = list({
    ver("h01", 1, "L1", "a", "null"),
    ver("h02", 2, "L1", "b", R"("a")", R"(,"seq":2)"),
    rec("h03", 3, "placement", R"({"lineage_id":"L1","folder":"F","stem":"s1"})"),
    ver("h04", 4, "T", "t1", "null"),
    rec("h05", 5, "tombstone", R"({"target_kind":"lineage","target_id":"T"})"),
    ver("h06", 6, "M", "m1", "null"),
    ver("h07", 7, "K", "k1", "null"),
    rec("h08", 8, "merge", R"({"keeper_lineage":"K","consumed_lineage":"M"})"),
    ver("h09", 9, "G", "g1", R"("missing")"),
    ver("h10", 10, "Z", "z1", "null"),
    ver("h11", 11, "Z", "z2", R"("z1")"),
    rec("h12", 12, "tombstone", R"({"target_kind":"version","target_id":"z2"})"),
    ver("h13", 13, "S", "s1", "null", R"(,"seq":0)"),
    rec("h14", 14, "placement", R"({"lineage_id":"P","folder":"F","stem":"p"})"),
});

// The lineage records of a comparison, one "id reason mie/mod/parents/seqs" each.
std::string verdicts(const JsVal& reads, const JsVal& options = JsVal()) {
  const JsVal r = compare_js(J(kLibrary), reads, options);
  std::string out;
  for (const JsVal& l : get(r, "lineages").as_array()) {
    if (!out.empty()) out += "; ";
    out += to_utf8(get(l, "lineage_id").as_string()) + " " + to_utf8(get(l, "reason").as_string());
    // Counters print in the order missing in engine, missing on disk, parents, seqs, matching the
    // a/b/c/d of each expected verdict.
    const char* keys[] = {"missing_in_engine", "missing_on_disk", "parents", "seqs"};
    for (int i = 0; i < 4; ++i) out += (i ? "/" : " ") + num_to_string(get(l, keys[i]).as_number());
  }
  return out;
}

// A read that matches the fold of L1: a is a root and b hangs off a with seq 2.
constexpr const char* kL1Versions = R"([{"id":"a","parent":null},{"id":"b","parent":"a","seq":2}])";

// more defaults to current b, the fold's current of L1; passing more replaces it, which is how
// cases add a placement or change or drop the current.
std::string l1(const std::string& versions, const std::string& more = R"(,"current":"b")") {
  return R"({"lineage_id":"L1","versions":)" + versions + more + "}";
}

TEST(FoldReads, ResultLayout) {
  // Read lineages come first, in read order, then unread fold lineages in fold order; T and M do
  // not appear. K counts 2 missing on disk because the merge gives it m1 besides k1, and total is
  // 7 records with 1 agreed.
  EXPECT_EQ(run("foldReadsCompare",
                {JsVal::utf8(kLibrary), JsVal::utf8("[" + l1(kL1Versions) + R"(,{"lineage_id":"nope"}])"),
                 J(R"({"all":true})")}),
            R"({"lineages":[{"lineage_id":"L1","reason":"agree","missing_in_engine":0,)"
            R"("missing_on_disk":0,"parents":0,"seqs":0},{"lineage_id":"nope",)"
            R"("reason":"engine-has-no-record","missing_in_engine":0,"missing_on_disk":0,)"
            R"("parents":0,"seqs":0},{"lineage_id":"K","reason":"engine-lineage-not-on-disk",)"
            R"("missing_in_engine":0,"missing_on_disk":2,"parents":0,"seqs":0},)"
            R"({"lineage_id":"G","reason":"engine-lineage-not-on-disk","missing_in_engine":0,)"
            R"("missing_on_disk":1,"parents":0,"seqs":0},{"lineage_id":"Z",)"
            R"("reason":"engine-lineage-not-on-disk","missing_in_engine":0,"missing_on_disk":1,)"
            R"("parents":0,"seqs":0},{"lineage_id":"S","reason":"engine-lineage-not-on-disk",)"
            R"("missing_in_engine":0,"missing_on_disk":1,"parents":0,"seqs":0},)"
            R"({"lineage_id":"P","reason":"engine-lineage-not-on-disk",)"
            R"("missing_in_engine":0,"missing_on_disk":0,"parents":0,"seqs":0}],)"
            R"("counts":{"agree":1,"engine-has-no-record":1,"engine-sees-tombstoned":0,)"
            R"("engine-sees-merged":0,"engine-pending-gap":0,"current-differs":0,)"
            R"("version-missing-in-engine":0,"version-missing-on-disk":0,"parent-differs":0,)"
            R"("seq-differs":0,"placement-differs":0,"engine-lineage-not-on-disk":5},)"
            R"("agreed":1,"total":7})");
  // With no arguments the result is empty, but counts still lists every reason code at zero.
  EXPECT_EQ(run("foldReadsCompare", {}),
            R"({"lineages":[],"counts":{"agree":0,"engine-has-no-record":0,)"
            R"("engine-sees-tombstoned":0,"engine-sees-merged":0,"engine-pending-gap":0,)"
            R"("current-differs":0,"version-missing-in-engine":0,"version-missing-on-disk":0,)"
            R"("parent-differs":0,"seq-differs":0,"placement-differs":0,)"
            R"("engine-lineage-not-on-disk":0},"agreed":0,"total":0})");
  // Text that does not parse, in either the reads or the options, is an error rather than an empty
  // result.
  EXPECT_EQ(run("foldReadsCompare", {JsVal::utf8("[x")}), "error:bad-json");
  EXPECT_EQ(run("foldReadsCompare", {JsVal::utf8("[]"), JsVal::utf8("{")}), "error:bad-json");
}

// One read case: name labels a failure, reads is the JSON text of the disk reads and want the
// expected verdicts line.
struct Case {
  const char* name;
  std::string reads;
  const char* want;
};

TEST(FoldReads, EveryCode) {
  // One case per reason code. In the current-differs case the read also has q, unknown to the
  // fold, and parent x for b, so the record keeps counts 1/0/1/0 while its reason is
  // current-differs; the missing-on-disk case reads only a, which leaves b.
  const Case cases[] = {
      {"agree", "[" + l1(kL1Versions, R"(,"current":"b","placement":{"folder":"F","stem":"s1"})") + "]",
       "L1 agree 0/0/0/0"},
      {"no record", R"([{"lineage_id":"nope","versions":[{"id":"x"}]}])",
       "nope engine-has-no-record 0/0/0/0"},
      {"tombstoned", R"([{"lineage_id":"T","versions":[{"id":"t1"}],"current":"t1"}])",
       "T engine-sees-tombstoned 0/0/0/0"},
      {"merged", R"([{"lineage_id":"M"}])", "M engine-sees-merged 0/0/0/0"},
      {"pending gap", R"([{"lineage_id":"G"}])", "G engine-pending-gap 0/0/0/0"},
      {"current differs, carrying the version counts",
       "[" + l1(R"([{"id":"a"},{"id":"b","parent":"x","seq":2},{"id":"q"}])", R"(,"current":"a")") +
           "]",
       "L1 current-differs 1/0/1/0"},
      {"missing in engine", "[" + l1(R"([{"id":"a"},{"id":"b","parent":"a","seq":2},{"id":"q"}])") + "]",
       "L1 version-missing-in-engine 1/0/0/0"},
      {"missing on disk", "[" + l1(R"([{"id":"a"}])") + "]", "L1 version-missing-on-disk 0/1/0/0"},
      {"parent differs", "[" + l1(R"([{"id":"a","parent":"x"},{"id":"b","parent":"a","seq":2}])") + "]",
       "L1 parent-differs 0/0/1/0"},
      {"seq differs", "[" + l1(R"([{"id":"a","seq":3},{"id":"b","parent":"a","seq":2}])") + "]",
       "L1 seq-differs 0/0/0/1"},
      {"placement differs",
       "[" + l1(kL1Versions, R"(,"current":"b","placement":{"folder":"F","stem":"s2"})") + "]",
       "L1 placement-differs 0/0/0/0"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdicts(J(c.reads)), c.want) << c.name;
  // With all and no reads, every listed fold lineage is missing on disk with all its versions: L1
  // and K count 2, and P counts 0 because it has none.
  EXPECT_EQ(verdicts(J("[]"), J(R"({"all":true})")),
            "L1 engine-lineage-not-on-disk 0/2/0/0; K engine-lineage-not-on-disk 0/2/0/0; "
            "G engine-lineage-not-on-disk 0/1/0/0; Z engine-lineage-not-on-disk 0/1/0/0; "
            "S engine-lineage-not-on-disk 0/1/0/0; P engine-lineage-not-on-disk 0/0/0/0");
}

// Edge cases of the disk side: unusable reads, versions and ids are passed over, and a truthy
// syncing marks a disk version as still arriving.
TEST(FoldReads, EdgeCases) {
  // The first read of L1 is the one compared; the later read with an empty versions array would
  // report both fold versions missing on disk. Truthy syncing keeps a disk version out of the
  // missing, parent and seq counts while syncing 0 does not, and the K case counts x missing in
  // the engine and k1 and m1 missing on disk, its reason being version-missing-in-engine.
  const Case cases[] = {
      {"a disk read listed twice gives one record; reads without a usable id are passed over",
       "[" + l1(kL1Versions) + ",7,null,[],{\"lineage_id\":\"\"},{\"lineage_id\":5}," +
           l1("[]") + "]",
       "L1 agree 0/0/0/0"},
      {"syncing versions missing from the fold are not counted",
       "[" + l1(R"([{"id":"a"},{"id":"b","parent":"a","seq":2},{"id":"q","syncing":1},{"id":"r","syncing":true}])") +
           "]",
       "L1 agree 0/0/0/0"},
      {"the same versions settled are counted",
       "[" + l1(R"([{"id":"a"},{"id":"b","parent":"a","seq":2},{"id":"q"},{"id":"r","syncing":0}])") + "]",
       "L1 version-missing-in-engine 2/0/0/0"},
      {"a disk version syncing is no parent or seq difference",
       "[" + l1(R"([{"id":"a","parent":"x","syncing":"y"},{"id":"b","parent":"a","seq":2}])") + "]",
       "L1 agree 0/0/0/0"},
      {"a fold lineage without versions: settled disk versions are missing in the engine",
       R"([{"lineage_id":"P","versions":[{"id":"x"},{"id":"y","syncing":true}]}])",
       "P version-missing-in-engine 1/0/0/0"},
      {"versions missing on both sides are counted on both",
       R"([{"lineage_id":"K","versions":[{"id":"x"},{"id":"y","syncing":true}],"current":"k1"}])",
       "K version-missing-in-engine 1/2/0/0"},
      {"no versions Array: never missing on disk", "[" + l1(R"({"id":"a"})") + "]", "L1 agree 0/0/0/0"},
      {"an empty versions Array: every fold version is missing on disk", "[" + l1("[]") + "]",
       "L1 version-missing-on-disk 0/2/0/0"},
      {"disk versions without a usable id are passed over",
       "[" + l1(R"([{"id":""},7,{"id":3},null])") + "]", "L1 version-missing-on-disk 0/2/0/0"},
      {"an empty disk current against a fold current", "[" + l1(kL1Versions, R"(,"current":"")") + "]",
       "L1 current-differs 0/0/0/0"},
      {"a disk current against a lineage without one",
       R"([{"lineage_id":"K","versions":[],"current":"x"}])", "K current-differs 0/2/0/0"},
      {"a disk seq of 0 reads as 1",
       "[" + l1(R"([{"id":"a","seq":0},{"id":"b","parent":"a","seq":2}])") + "]", "L1 agree 0/0/0/0"},
      {"so it differs from a fold seq of 0",
       R"([{"lineage_id":"S","versions":[{"id":"s1","seq":0}],"current":"s1"}])", "S seq-differs 0/0/0/1"},
      {"a tombstoned version is not among the fold's versions",
       R"([{"lineage_id":"Z","versions":[{"id":"z1"}],"current":"z1"}])", "Z agree 0/0/0/0"},
      {"a disk placement Array has no folder or stem",
       "[" + l1(kL1Versions, R"(,"current":"b","placement":[])") + "]", "L1 placement-differs 0/0/0/0"},
      {"a placement on one side only agrees",
       R"([{"lineage_id":"Z","versions":[{"id":"z1"}],"current":"z1","placement":{"folder":"F"}}])",
       "Z agree 0/0/0/0"},
      {"disk parents compare as texts; an empty one is none",
       "[" + l1(R"([{"id":"a","parent":""},{"id":"b","parent":"a","seq":2.0}])") + "]",
       "L1 agree 0/0/0/0"},
  };
  // A disk seq of 0 reads as 1, so a agrees with its fold seq 1 while s1 differs from S's fold seq
  // 0; z2 is tombstoned, so Z read with only z1 agrees; an empty disk parent is none and seq 2.0
  // equals 2. Below, L1, Z and K read without a current differ from the fold's currents, G stays a
  // pending gap, and S and P follow as unread.
  for (const Case& c : cases) EXPECT_EQ(verdicts(J(c.reads)), c.want) << c.name;
  // Reads that are no Array give no records.
  EXPECT_EQ(verdicts(J(R"({"lineage_id":"L1"})")), "");
  // "all" by truthiness, and only from an object.
  EXPECT_EQ(verdicts(J(R"([{"lineage_id":"L1"},{"lineage_id":"G"},{"lineage_id":"Z"},{"lineage_id":"K"}])"),
                     J(R"({"all":"yes"})")),
            "L1 current-differs 0/0/0/0; G engine-pending-gap 0/0/0/0; Z current-differs 0/0/0/0; "
            "K current-differs 0/0/0/0; S engine-lineage-not-on-disk 0/1/0/0; "
            "P engine-lineage-not-on-disk 0/0/0/0");
  // Options that are not an object, or whose all is falsy, add no unread lineages, so empty reads
  // give no records at all.
  for (const char* opts : {R"({"all":0})", R"({})", R"("all")", "[true]", "true"})
    EXPECT_EQ(verdicts(J(R"([])"), J(opts)), "") << opts;
}

}  // namespace
}  // namespace morvid
