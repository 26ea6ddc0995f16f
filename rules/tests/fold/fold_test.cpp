/*
 * Tests the fold of records into a view of lineages, devices, folders, the highest lc and the
 * dropped records. Records are taken in by hash, ordered by lc and then by hash in UTF-16 units,
 * and applied, so version records, edges, merges, unmerges, splits, placements and tombstones act
 * on the versions each lineage holds; a walk then gives versions effective parents and picks
 * leaves, pending leaves and a current one. Most cases go through folded, which also checks
 * fold_json against write_exact_json; others read fold_full's view or the rule's full text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include "fold/fold.hpp"
#include "fold/fold_fixture.hpp"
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
using testing::sketch;
using testing::ver;

// Parses the record list and folds it through folded_view, so each case also checks the exact JSON
// text, then returns its sketch.
std::string folded(const std::string& records) {
  return sketch(testing::folded_view(J(records)));
}

TEST(Fold, FullViewLayout) {
  // Records arrive out of lc order and one element is a bare number. A device_id beside the
  // subject becomes the version's device, and content_sha256 becomes its content.
  const std::string records = list({
      R"({"hash":"h1","lc":3,"type":"version","device_id":{"x":1},"subject":{"lineage_id":"L",
          "version_id":"a","parent_version_id":null,"content_sha256":"c1","seq":2}})",
      rec("h2", 1, "device.hello", R"({"device_id":"d1","app_version":"1.2"})"),
      rec("h3", 2, "folder.create", R"({"folder":"F"})"),
      rec("h4", 4, "placement", R"({"lineage_id":"L","folder":"F","stem":"s"})"),
      R"(7)",
  });
  // The bare 7 is dropped as no-hash with a null hash; devices pair each id with its app_version
  // and lc, and maxLc is 4, the highest lc seen.
  EXPECT_EQ(run("fold", {JsVal::utf8(records)}),
            R"({"lineages":[{"lineage_id":"L","versions":[{"id":"a","parent":null,"seq":2,)"
            R"("content":"c1","lc":3,"hash":"h1","device":{"x":1},"effectiveParent":null}],)"
            R"("current":"a","leaves":["a"],"pending":[],"placement":{"folder":"F","stem":"s"},)"
            R"("mergedInto":null,"absorbed":[],"tombstoned":false,"branched":false}],)"
            R"("devices":[["d1",{"app_version":"1.2","lc":1}]],"folders":["F"],"maxLc":4,)"
            R"("dropped":[{"hash":null,"reason":"no-hash"}]})");
  // A version without a device or content, and seq that is no finite Number.
  EXPECT_EQ(run("fold", {J(list({ver("h", 0, "L", "a", "null", R"(,"seq":"2")")}))}),
            R"({"lineages":[{"lineage_id":"L","versions":[{"id":"a","parent":null,"seq":1,)"
            R"("content":null,"lc":0,"hash":"h","device":undefined,"effectiveParent":null}],)"
            R"("current":"a","leaves":["a"],"pending":[],"placement":null,"mergedInto":null,)"
            R"("absorbed":[],"tombstoned":false,"branched":false}],"devices":[],"folders":[],)"
            R"("maxLc":0,"dropped":[]})");
}

TEST(Fold, NoRecords) {
  // Inputs that are not an array, including an object with index-like keys and a plain number,
  // fold to this empty view; only unparsable text is an error, and rule names must match with
  // their case.
  const char* empty = R"({"lineages":[],"devices":[],"folders":[],"maxLc":0,"dropped":[]})";
  EXPECT_EQ(run("fold", {}), empty);
  EXPECT_EQ(run("fold", {JsVal::utf8("{}")}), empty);
  EXPECT_EQ(run("fold", {J(R"({"0":{"hash":"h","lc":1,"subject":{}}})")}), empty);
  EXPECT_EQ(run("fold", {JsVal::number(3)}), empty);
  EXPECT_EQ(run("fold", {JsVal::utf8("[")}), "error:bad-json");
  EXPECT_EQ(run("Fold", {}), "error:unknown-rule");
}

// records are element texts that check joins with list; want is the expected sketch.
struct Case {
  const char* name;
  std::vector<std::string> records;
  const char* want;  // sketch of the view
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(folded(list(c.records)), c.want) << c.name;
}

// Intake keeps the first record of each hash in input order, even when a later one has a lower lc,
// and the loser leaves no trace, not even in dropped; a record dropped on intake frees its hash.
// Hashes of the empty text, numbers or arrays count as none, a subject must be an object or array,
// and lc must be a whole Number of 0 or more, so 1e400 is bad-lc too. Intake drops are listed
// before unhandled types, which follow processing order: d and e at lc 1, then b, c and a.
TEST(Fold, Intake) {
  check({
      {"first of a hash in input order wins, the second leaves no trace",
       {ver("h", 5, "L", "a", "null"), ver("h", 1, "L", "b", "null")},
       R"({"L":{"v":[["a",null,null,1]],"cur":"a","leaves":["a"],"pending":[]},"maxLc":5})"},
      {"a record dropped on intake does not block a later one with its hash",
       {R"({"hash":"h","lc":-1,"subject":{}})", ver("h", 1, "L", "a", "null")},
       R"({"L":{"v":[["a",null,null,1]],"cur":"a","leaves":["a"],"pending":[]},)"
       R"("dropped":[{"hash":"h","reason":"bad-lc"}],"maxLc":1})"},
      {"no hash: falsy, scalar and hashless elements",
       {"null", "0", R"("")", "false", "1", R"("text")", "[]", R"({"hash":""})",
        R"({"hash":5,"lc":1,"subject":{}})", R"({"hash":["h"]})"},
       R"({"dropped":[{"hash":null,"reason":"no-hash"},{"hash":null,"reason":"no-hash"},)"
       R"({"hash":null,"reason":"no-hash"},{"hash":null,"reason":"no-hash"},)"
       R"({"hash":null,"reason":"no-hash"},{"hash":null,"reason":"no-hash"},)"
       R"({"hash":null,"reason":"no-hash"},{"hash":null,"reason":"no-hash"},)"
       R"({"hash":null,"reason":"no-hash"},{"hash":null,"reason":"no-hash"}],"maxLc":0})"},
      {"subject must be an Object or an Array",
       {R"({"hash":"a","lc":1})", R"({"hash":"b","lc":1,"subject":null})",
        R"({"hash":"c","lc":1,"subject":"s"})", R"({"hash":"d","lc":1,"subject":[],"type":"x"})"},
       R"({"dropped":[{"hash":"a","reason":"no-subject"},{"hash":"b","reason":"no-subject"},)"
       R"({"hash":"c","reason":"no-subject"},{"hash":"d","reason":"unhandled-type:x"}],"maxLc":1})"},
      {"lc must be a whole Number not below 0",
       {R"({"hash":"a","lc":2.5,"subject":{}})", R"({"hash":"b","lc":-1,"subject":{}})",
        R"({"hash":"c","lc":"3","subject":{}})", R"({"hash":"d","subject":{}})",
        R"({"hash":"e","lc":1e400,"subject":{}})", ver("f", 0, "L", "a", "null")},
       R"({"L":{"v":[["a",null,null,1]],"cur":"a","leaves":["a"],"pending":[]},)"
       R"("dropped":[{"hash":"a","reason":"bad-lc"},{"hash":"b","reason":"bad-lc"},)"
       R"({"hash":"c","reason":"bad-lc"},{"hash":"d","reason":"bad-lc"},)"
       R"({"hash":"e","reason":"bad-lc"}],"maxLc":0})"},
      {"unknown types raise maxLc and are dropped after the intake drops",
       {rec("a", 9, "nope", "{}"), R"({"hash":"b","lc":2,"subject":{}})",
        R"({"hash":"c","lc":3,"subject":{},"type":5})", R"({"hash":"d","lc":1,"subject":[],"type":null})",
        R"({"hash":"e","lc":1,"subject":{},"type":1e21})", R"({"hash":"f","lc":"x","subject":{}})"},
       R"({"dropped":[{"hash":"f","reason":"bad-lc"},{"hash":"d","reason":"unhandled-type:null"},)"
       R"({"hash":"e","reason":"unhandled-type:1e+21"},{"hash":"b","reason":"unhandled-type:undefined"},)"
       R"({"hash":"c","reason":"unhandled-type:5"},{"hash":"a","reason":"unhandled-type:nope"}],)"
       R"("maxLc":9})"},
      {"version records need both ids; a repeated version id is ignored",
       {ver("a", 1, "", "x", "null"), rec("b", 2, "version", R"({"lineage_id":"L","version_id":7})"),
        rec("c", 3, "version", R"(["L","x"])"), ver("d", 4, "L", "x", "null"),
        ver("e", 5, "L", "x", R"("q")")},
       R"({"L":{"v":[["x",null,null,1]],"cur":"x","leaves":["x"],"pending":[]},)"
       R"("dropped":[{"hash":"a","reason":"version-missing-ids"},)"
       R"({"hash":"b","reason":"version-missing-ids"},{"hash":"c","reason":"version-missing-ids"}],)"
       R"("maxLc":5})"},
  });
}

// A parent left out becomes the text undefined, and an object parent reads the same; these name no
// version, so u, t, n and o are pending. An empty parent text is kept, yet e is not pending, so it
// is the only candidate and current. Seq -2.5 and 0 are kept as given, and y is current over x
// because 0 is higher; two roots make L branched.
TEST(Fold, VersionFields) {
  check({
      {"a missing parent is the text undefined; null is a root",
       {ver("a", 1, "L", "r", "null"), ver("b", 2, "L", "u", "")},
       R"({"L":{"v":[["r",null,null,1],["u","undefined","undefined",1]],"cur":"r",)"
       R"("leaves":["u","r"],"pending":["u"]},"maxLc":2})"},
      {"parent scalars as the host's String() gives them",
       {ver("a", 1, "L", "t", "true"), ver("b", 1, "L", "n", "1.5e-7"), ver("c", 1, "L", "o", "{}"),
        ver("d", 1, "L", "e", R"("")")},
       R"({"L":{"v":[["t","true","true",1],["n","1.5e-7","1.5e-7",1],)"
       R"(["o","undefined","undefined",1],["e","","",1]],"cur":"e",)"
       R"("leaves":["t","n","o","e"],"pending":["t","n","o"]},"maxLc":1})"},
      {"a seq that is a finite Number is kept, whatever its value",
       {ver("a", 1, "L", "x", "null", R"(,"seq":-2.5)"), ver("b", 1, "L", "y", "null", R"(,"seq":0)")},
       R"({"L":{"v":[["x",null,null,-2.5],["y",null,null,0]],"cur":"y","leaves":["y","x"],)"
       R"("pending":[],"branched":true},"maxLc":1})"},
  });
}

TEST(Fold, Order) {
  // Processing order decides which record of a version id counts: (lc, hash).
  const std::vector<std::string> records = {ver("b", 1, "L", "x", R"("p1")"),
                                            ver("a", 1, "L", "x", R"("p2")"),
                                            ver("c", 0, "L", "x", R"("p3")")};
  // c has lc 0, so it is processed first and its parent p3 counts whatever the input order; p3
  // names no version, so x is pending and there is no current.
  const std::string want =
      R"({"L":{"v":[["x","p3","p3",1]],"cur":null,"leaves":["x"],"pending":["x"]},"maxLc":1})";
  EXPECT_EQ(folded(list(records)), want);
  EXPECT_EQ(folded(list({records[2], records[1], records[0]})), want);
  // Without c, a and b tie on lc 1 and the lower hash a wins, giving p2.
  EXPECT_EQ(folded(list({ver("b", 1, "L", "x", R"("p1")"), ver("a", 1, "L", "x", R"("p2")")})),
            R"({"L":{"v":[["x","p2","p2",1]],"cur":null,"leaves":["x"],"pending":["x"]},"maxLc":1})");
}

TEST(Fold, OrderByCodeUnits) {
  // U+FFFF is one unit 0xFFFF; U+1F600 is 0xD83D 0xDE00, which comes first in unit order (but
  // last in UTF-8 or code-point order).
  const Units high = u"\uFFFF";
  const Units emoji = u"\U0001F600";
  // Records are built as values so hashes can hold any UTF-16 units; every record names version x
  // of lineage L, so the one processed first sets its parent.
  auto version = [](const Units& hash, double lc, const char* parent) {
    return obj({{"hash", JsVal::string(hash)},
                {"lc", JsVal::number(lc)},
                {"type", JsVal::ascii("version")},
                {"subject", obj({{"lineage_id", JsVal::ascii("L")},
                                 {"version_id", JsVal::ascii("x")},
                                 {"parent_version_id", JsVal::ascii(parent)}})}});
  };
  // Both input orders give from-emoji: the emoji hash starts with unit 0xD83D, below 0xFFFF, so it
  // sorts first.
  for (int flip = 0; flip < 2; ++flip) {
    Array in = {version(high, 1, "from-ffff"), version(emoji, 1, "from-emoji")};
    if (flip) std::swap(in[0], in[1]);
    const JsVal view = fold_full(JsVal::array(std::move(in))).view;
    EXPECT_EQ(show(get(get(get(view, "lineages").as_array()[0], "versions").as_array()[0], "parent")),
              R"("from-emoji")");
  }
  // lc -0 and 0 are equal, so the hash decides.
  for (int flip = 0; flip < 2; ++flip) {
    Array in = {version(u"b", -0.0, "from-b"), version(u"a", 0, "from-a")};
    if (flip) std::swap(in[0], in[1]);
    const JsVal view = fold_full(JsVal::array(std::move(in))).view;
    EXPECT_EQ(show(get(get(get(view, "lineages").as_array()[0], "versions").as_array()[0], "parent")),
              R"("from-a")");
    // maxLc of -0 and 0 prints as 0.
    EXPECT_EQ(show(get(view, "maxLc")), "0");
  }
  // The leaf order breaks ties by hash in unit order too.
  Array in;
  for (const Units& h : {high, emoji}) {
    // Each version's id equals its hash and its parent is null, so both are root leaves tied on
    // seq and lc, and the leaf order shows the hash order.
    JsVal v = version(h, 1, "");
    *find(*find(v, "subject"), "version_id") = JsVal::string(h);
    *find(*find(v, "subject"), "parent_version_id") = JsVal::null();
    in.push_back(std::move(v));
  }
  const JsVal view = fold_full(JsVal::array(std::move(in))).view;
  EXPECT_EQ(get(get(view, "lineages").as_array()[0], "leaves"),
            JsVal::array({JsVal::string(emoji), JsVal::string(high)}));
}

// A tombstone record aimed at a version or a lineage id.
std::string tomb(const std::string& hash, int lc, const std::string& kind, const std::string& id) {
  return rec(hash, lc, "tombstone", R"({"target_kind":")" + kind + R"(","target_id":")" + id + R"("})");
}

// Tombstoned versions stay listed with a null effective parent, and a live version's walk skips
// tombstoned ancestors: c under tombstoned m gets r. A walk that ends outside the lineage or on no
// parent gives null, making the child a root-like leaf, while an empty parent text is kept. Leaves
// rank by seq, then lc, then lower hash, so s (seq 2) leads and y (hash b) precedes x (hash c). In
// tombstoned cycles the walk stops after the entry count plus 1 steps, counted from the parent:
// with four entries, v starts on t1 and ends on t2 at step 5.
TEST(Fold, EffectiveParentsAndLeaves) {
  check({
      {"tombstoning the only child makes its parent a leaf again",
       {ver("a", 1, "L", "r", "null"), ver("b", 2, "L", "c", R"("r")"), tomb("t", 3, "version", "c")},
       R"({"L":{"v":[["r",null,null,1],["c","r",null,1]],"cur":"r","leaves":["r"],"pending":[]},)"
       R"("maxLc":3})"},
      {"tombstoning a parent skips to the nearest live ancestor",
       {ver("a", 1, "L", "r", "null"), ver("b", 2, "L", "m", R"("r")"), ver("c", 3, "L", "c", R"("m")"),
        tomb("t", 4, "version", "m")},
       R"({"L":{"v":[["r",null,null,1],["m","r",null,1],["c","m","r",1]],"cur":"c","leaves":["c"],)"
       R"("pending":[]},"maxLc":4})"},
      {"a skipped version outside the lineage or without a parent ends in none; an empty parent "
       "is kept",
       {ver("a", 1, "L", "m", "null"), ver("b", 2, "L", "d", R"("m")"), ver("c", 3, "L", "c", R"("g")"),
        ver("d", 4, "L", "e", R"("")"), ver("e", 5, "L", "f", R"("e")"), tomb("t1", 6, "version", "g"),
        tomb("t2", 7, "version", "m"), tomb("t3", 8, "version", "e")},
       R"({"L":{"v":[["m",null,null,1],["d","m",null,1],["c","g",null,1],["e","",null,1],)"
       R"(["f","e","",1]],"cur":"f","leaves":["f","c","d"],"pending":[],"branched":true},)"
       R"("maxLc":8})"},
      {"connected leaves: higher seq, then higher lc, then lower hash is current",
       {ver("a", 1, "L", "r", "null"), ver("c", 2, "L", "x", R"("r")"), ver("b", 2, "L", "y", R"("r")"),
        ver("d", 3, "L", "z", R"("r")"), ver("e", 1, "L", "s", R"("r")", R"(,"seq":2)")},
       R"({"L":{"v":[["r",null,null,1],["s","r","r",2],["y","r","r",1],["x","r","r",1],)"
       R"(["z","r","r",1]],"cur":"s","leaves":["s","z","y","x"],"pending":[],"branched":true},)"
       R"("maxLc":3})"},
      {"a leaf whose ancestor is missing is pending, never current",
       {ver("a", 1, "L", "r", "null"), ver("b", 2, "L", "x", R"("gone")", R"(,"seq":5)")},
       R"({"L":{"v":[["r",null,null,1],["x","gone","gone",5]],"cur":"r","leaves":["x","r"],)"
       R"("pending":["x"]},"maxLc":2})"},
      {"parent cycles and self-parents: no leaf in a cycle, a leaf hanging off one is pending",
       {ver("h1", 1, "L", "a", R"("b")"), ver("h2", 2, "L", "b", R"("a")"),
        ver("h3", 3, "L", "c", R"("a")"), ver("h4", 4, "L", "s", R"("s")")},
       R"({"L":{"v":[["a","b","b",1],["b","a","a",1],["c","a","a",1],["s","s","s",1]],)"
       R"("cur":null,"leaves":["c"],"pending":["c"]},"maxLc":4})"},
      {"a cycle of tombstoned versions: the walk stops after entry count plus 1 steps",
       {ver("h1", 1, "L", "t1", R"("t2")"), ver("h2", 2, "L", "t2", R"("t1")"),
        ver("h3", 3, "L", "v", R"("t1")"), ver("h4", 4, "L", "w", R"("t2")"),
        tomb("h5", 5, "version", "t1"), tomb("h6", 6, "version", "t2")},
       R"({"L":{"v":[["t1","t2",null,1],["t2","t1",null,1],["v","t1","t2",1],["w","t2","t1",1]],)"
       R"("cur":null,"leaves":["w","v"],"pending":["w","v"]},"maxLc":6})"},
      {"the same with one more entry: the bound moves, so the answers swap",
       {ver("h0", 0, "L", "x", "null"), ver("h1", 1, "L", "t1", R"("t2")"),
        ver("h2", 2, "L", "t2", R"("t1")"), ver("h3", 3, "L", "v", R"("t1")"),
        ver("h4", 4, "L", "w", R"("t2")"), tomb("h5", 5, "version", "t1"),
        tomb("h6", 6, "version", "t2")},
       R"({"L":{"v":[["x",null,null,1],["t1","t2",null,1],["t2","t1",null,1],["v","t1","t1",1],)"
       R"(["w","t2","t2",1]],"cur":"x","leaves":["w","v","x"],"pending":["w","v"]},)"
       R"("maxLc":6})"},
      {"a tombstoned chain that runs into a tombstoned cycle",
       {ver("h1", 1, "L", "t0", R"("t1")"), ver("h2", 2, "L", "t1", R"("t2")"),
        ver("h3", 3, "L", "t2", R"("t1")"), ver("h4", 4, "L", "v", R"("t0")"),
        tomb("h5", 5, "version", "t0"), tomb("h6", 6, "version", "t1"),
        tomb("h7", 7, "version", "t2")},
       R"({"L":{"v":[["t0","t1",null,1],["t1","t2",null,1],["t2","t1",null,1],["v","t0","t1",1]],)"
       R"("cur":null,"leaves":["v"],"pending":["v"]},"maxLc":7})"},
  });
}

// A merge gives the keeper the consumed lineage's versions it lacks, marks the consumed one
// mergedInto and the keeper absorbed; self-merges, unknown lineages and array subjects change
// nothing. An unmerge names its merge by record hash, here m, undoing the merge and its edges
// while applying its own, so b gets parent zz and seq 4 and turns pending. In the override case
// the last edge for b wins in both lineages, so b in M hangs off c, which M lacks, and is pending.
// A split with a new lineage id takes its version out of the source; N stays empty.
TEST(Fold, MergesOverridesSplits) {
  check({
      {"the keeper lists the consumed lineage's versions it lacks, after its own",
       {ver("h1", 1, "A", "a", "null"), ver("h2", 2, "A", "x", R"("a")"), ver("h3", 3, "B", "b", "null"),
        ver("h4", 4, "B", "x", R"("b")"),
        rec("h5", 5, "merge", R"({"keeper_lineage":"B","consumed_lineage":"A"})")},
       R"({"A":{"v":[["a",null,null,1],["x","a","a",1]],"cur":"x","leaves":["x"],"pending":[],)"
       R"("mergedInto":"B"},"B":{"v":[["b",null,null,1],["x","b","b",1],["a",null,null,1]],)"
       R"("cur":"x","leaves":["x","a"],"pending":[],"absorbed":["A"],"branched":true},"maxLc":5})"},
      {"merges of a lineage into itself or naming unknown lineages change nothing",
       {ver("h1", 1, "A", "a", "null"),
        rec("h2", 2, "merge", R"({"keeper_lineage":"A","consumed_lineage":"A"})"),
        rec("h3", 3, "merge", R"({"keeper_lineage":"Z","consumed_lineage":"A"})"),
        rec("h4", 4, "merge", R"({"keeper_lineage":"A","consumed_lineage":"Q"})"),
        rec("h5", 5, "merge", R"([])")},
       R"({"A":{"v":[["a",null,null,1]],"cur":"a","leaves":["a"],"pending":[]},"maxLc":5})"},
      {"two lineages merged into each other",
       {ver("h1", 1, "A", "a", "null"), ver("h2", 2, "B", "b", "null"),
        rec("h3", 3, "merge", R"({"keeper_lineage":"B","consumed_lineage":"A"})"),
        rec("h4", 4, "merge", R"({"keeper_lineage":"A","consumed_lineage":"B"})")},
       R"({"A":{"v":[["a",null,null,1],["b",null,null,1]],"cur":"b","leaves":["b","a"],)"
       R"("pending":[],"mergedInto":"B","absorbed":["B"],"branched":true},)"
       R"("B":{"v":[["b",null,null,1],["a",null,null,1]],"cur":"b","leaves":["b","a"],)"
       R"("pending":[],"mergedInto":"A","absorbed":["A"],"branched":true},"maxLc":4})"},
      {"an unmerge cancels its merge and the merge's edges; its own edges apply",
       {ver("h1", 1, "A", "a", "null"), ver("h2", 2, "B", "b", "null"),
        rec("m", 3, "merge",
            R"({"keeper_lineage":"B","consumed_lineage":"A","edges":[{"version_id":"a","parent_version_id":"b"}]})"),
        rec("u", 4, "unmerge",
            R"({"merge_record":"m","edges":[{"version_id":"b","parent_version_id":"zz","seq":4}]})")},
       R"({"A":{"v":[["a",null,null,1]],"cur":"a","leaves":["a"],"pending":[]},)"
       R"("B":{"v":[["b","zz","zz",4]],"cur":null,"leaves":["b"],"pending":["b"]},"maxLc":4})"},
      {"a merge not named by an unmerge keeps its edges",
       {ver("h1", 1, "A", "a", "null"), ver("h2", 2, "B", "b", "null"),
        rec("m", 3, "merge",
            R"({"keeper_lineage":"B","consumed_lineage":"A","edges":[{"version_id":"a","parent_version_id":"b"}]})"),
        rec("u", 4, "unmerge", R"({"merge_record":"other"})")},
       R"({"A":{"v":[["a","b","b",1]],"cur":null,"leaves":["a"],"pending":["a"],"mergedInto":"B"},)"
       R"("B":{"v":[["b",null,null,1],["a","b","b",1]],"cur":"a","leaves":["a"],"pending":[],)"
       R"("absorbed":["A"]},"maxLc":4})"},
      {"edge overrides: the last element of a version id wins, in every lineage holding it",
       {ver("h0", 0, "M", "b", "null"), ver("h1", 1, "L", "a", "null"), ver("h2", 2, "L", "b", R"("a")"),
        ver("h3", 3, "L", "c", R"("a")"),
        rec("h4", 4, "unmerge",
            R"({"merge_record":"none","edges":[{"version_id":"b","parent_version_id":"a","seq":7},)"
            R"(7,null,[],{"version_id":""},{"version_id":5},{"version_id":"c","parent_version_id":"","seq":2},)"
            R"({"version_id":"a","seq":2.5},{"version_id":"b","parent_version_id":"c"},)"
            R"({"version_id":"zz","parent_version_id":"a"}]})")},
       R"({"M":{"v":[["b","c","c",1]],"cur":null,"leaves":["b"],"pending":["b"]},)"
       R"("L":{"v":[["a",null,null,1],["b","c","c",1],["c",null,null,2]],"cur":"b",)"
       R"("leaves":["b","a"],"pending":[],"branched":true},"maxLc":4})"},
      {"split edges apply, with or without a usable split point",
       {ver("h1", 1, "L", "a", "null"), ver("h2", 2, "L", "b", "null"),
        rec("h3", 3, "split", R"({"source_lineage":1,"version_id":"b","edges":[{"version_id":"b","parent_version_id":"a"}]})")},
       R"({"L":{"v":[["a",null,null,1],["b","a","a",1]],"cur":"b","leaves":["b"],"pending":[]},)"
       R"("maxLc":3})"},
      {"a split takes the version out of its source; a lineage named only by a split is empty",
       {ver("h1", 1, "L", "a", "null"), ver("h2", 2, "L", "b", R"("a")"),
        rec("h3", 3, "split",
            R"({"new_lineage_id":"N","source_lineage":"L","version_id":"b","edges":[]})"),
        rec("h4", 4, "split", R"({"new_lineage_id":"","source_lineage":"Q","version_id":"a","edges":[]})"),
        rec("h5", 5, "split", R"({"source_lineage":"L","version_id":"a"})")},
       R"({"L":{"v":[["a",null,null,1]],"cur":"a","leaves":["a"],"pending":[]},)"
       R"("N":{"v":[],"cur":null,"leaves":[],"pending":[]},"maxLc":5})"},
      {"a shared version shows the last lineage's effective parent; each lineage walks with its own",
       {ver("h1", 1, "A", "x", R"("p")"), ver("h2", 2, "B", "r", "null"), ver("h3", 3, "B", "p", R"("r")"),
        tomb("h4", 4, "version", "p"),
        rec("h5", 5, "merge", R"({"keeper_lineage":"B","consumed_lineage":"A"})")},
       R"({"A":{"v":[["x","p","r",1]],"cur":"x","leaves":["x"],"pending":[],"mergedInto":"B"},)"
       R"("B":{"v":[["r",null,null,1],["p","r",null,1],["x","p","r",1]],"cur":"x","leaves":["x"],)"
       R"("pending":[],"absorbed":["A"]},"maxLc":5})"},
  });
}

// The first device.hello of an id fixes its place while later ones update it, so d shows
// app_version "true" from lc 3; a device_id of 5 reads as "5", an array subject as "undefined",
// and a falsy app_version as the empty text. Folders skip the empty text and non-texts and keep
// first creations only. Placements create empty lineages and the last one counts: P's final
// placement has no stem, giving "", while Q's object stem gives "undefined". Only a lineage
// tombstone with a text target marks a lineage tombstoned.
TEST(Fold, DevicesFoldersPlacementsTombstones) {
  check({
      {"devices keep their first place; a falsy app_version is the empty text",
       {rec("h1", 1, "device.hello", R"({"device_id":"d","app_version":"1"})"),
        rec("h2", 2, "device.hello", R"({"device_id":5,"app_version":0})"),
        rec("h3", 3, "device.hello", R"({"device_id":"d","app_version":true})"),
        rec("h4", 4, "device.hello", R"([])")},
       R"({"devices":[["d",{"app_version":"true","lc":3}],["5",{"app_version":"","lc":2}],)"
       R"(["undefined",{"app_version":"","lc":4}]],"maxLc":4})"},
      {"folders are distinct non-empty texts in order of first creation",
       {rec("h1", 1, "folder.create", R"({"folder":"F"})"), rec("h2", 2, "folder.create", R"({"folder":""})"),
        rec("h3", 3, "folder.create", R"({"folder":5})"), rec("h4", 4, "folder.create", R"({"folder":"F"})"),
        rec("h5", 5, "folder.create", R"({"folder":"G"})")},
       R"({"folders":["F","G"],"maxLc":5})"},
      {"placements create lineages; the last one counts; tombstones of other kinds do nothing",
       {rec("h1", 1, "placement", R"({"lineage_id":"P","folder":null,"stem":5})"),
        rec("h2", 2, "placement", R"({"lineage_id":"","folder":"no"})"),
        rec("h3", 3, "placement", R"({"lineage_id":"Q","folder":"x","stem":{}})"),
        rec("h4", 4, "placement", R"({"lineage_id":"P","folder":"x"})"),
        tomb("h5", 5, "lineage", "P"), tomb("h6", 6, "other", "Q"),
        rec("h7", 7, "tombstone", R"({"target_kind":"lineage","target_id":null})")},
       R"({"P":{"v":[],"cur":null,"leaves":[],"pending":[],"placement":{"folder":"x","stem":""},)"
       R"("tombstoned":true},"Q":{"v":[],"cur":null,"leaves":[],"pending":[],)"
       R"("placement":{"folder":"x","stem":"undefined"}},"maxLc":7})"},
  });
}

TEST(Fold, HostileInputs) {
  // Lone surrogates in ids and hashes are kept unit for unit.
  EXPECT_EQ(folded(list({ver(R"(\udc00)", 1, R"(\ud800)", R"(\udfff)", "null"),
                         ver(R"(\ud800)", 1, R"(\ud800)", R"(x\ud800)", R"("\udfff")")})),
            R"({"\ud800":{"v":[["x\ud800","\udfff","\udfff",1],["\udfff",null,null,1]],)"
            R"("cur":"x\ud800","leaves":["x\ud800"],"pending":[]},"maxLc":1})");

  // A long list of edges, most of them no objects; hashes and ids of 1 Mi units.
  const Units huge(1 << 20, u'h');
  Array edges;
  // Three of every four edges are numbers and are passed over; the rest name version x, which no
  // lineage holds.
  for (int i = 0; i < 100000; ++i)
    edges.push_back(i % 4 ? JsVal::number(i) : obj({{"version_id", JsVal::ascii("x")}}));
  // The last edge names the huge version without a parent_version_id, and the check below shows
  // that the record's parent p becomes null.
  edges.push_back(obj({{"version_id", JsVal::string(huge)}}));
  Array in;
  in.push_back(obj({{"hash", JsVal::string(huge)},
                    {"lc", JsVal::number(1)},
                    {"type", JsVal::ascii("version")},
                    {"subject", obj({{"lineage_id", JsVal::string(huge)},
                                     {"version_id", JsVal::string(huge)},
                                     {"parent_version_id", JsVal::ascii("p")}})}}));
  // The split's hash is the huge one plus "2", so at the same lc it is processed after the version
  // record.
  in.push_back(obj({{"hash", JsVal::string(huge + u"2")},
                    {"lc", JsVal::number(1)},
                    {"type", JsVal::ascii("split")},
                    {"subject", obj({{"edges", JsVal::array(std::move(edges))}})}}));
  const JsVal view = fold_full(JsVal::array(std::move(in))).view;
  const JsVal& version = get(get(view, "lineages").as_array().at(0), "versions").as_array().at(0);
  EXPECT_EQ(get(version, "id").as_string().size(), huge.size());
  EXPECT_TRUE(get(version, "parent").is_null());

  // The reader's limits hold for the rule's text argument.
  std::string wide = "[0";
  // 200001 elements exceed the reader's element limit, so the rule skips instead of folding.
  for (int i = 1; i < 200001; ++i) wide += ",0";
  EXPECT_EQ(run("fold", {JsVal::utf8(wide + "]")}), "skip:json-too-large");
  // A value at depth 65 (the top value is at depth 0).
  EXPECT_EQ(run("fold", {JsVal::utf8(std::string(66, '[') + std::string(66, ']'))}),
            "skip:json-too-deep");
  // The options argument is read under the same depth limit.
  EXPECT_EQ(run("foldReadsCompare", {JsVal::utf8("[]"), JsVal::utf8(std::string(66, '[') + std::string(66, ']'))}),
            "skip:json-too-deep");
}

TEST(Fold, LongChainsAndCycles) {
  // Shapes whose plain walks are quadratic: many children under a long chain of tombstoned
  // versions, and under a long tombstoned cycle. Only the answers are checked here.
  const int n = 1500;
  std::vector<std::string> records;
  for (int i = 0; i < n; ++i) {
    const std::string id = "t" + std::to_string(i);
    // t0 is a root and each t(i) hangs off t(i-1); every t is tombstoned, and each k(i) hangs off
    // the last one, t(n-1).
    const std::string parent = i ? "\"t" + std::to_string(i - 1) + "\"" : "null";
    records.push_back(ver("a" + std::to_string(i), i, "C", id, parent));
    records.push_back(tomb("b" + std::to_string(i), i, "version", id));
    records.push_back(ver("c" + std::to_string(i), n + i, "C", "k" + std::to_string(i),
                          "\"t" + std::to_string(n - 1) + "\""));
    // The cycle: y0 <- y1 <- ... <- y(n-1) <- y0.
    records.push_back(ver("d" + std::to_string(i), i, "Y", "y" + std::to_string(i),
                          "\"y" + std::to_string((i + n - 1) % n) + "\""));
    // Every cycle member is tombstoned, so the z children's walks never reach a live version.
    records.push_back(tomb("e" + std::to_string(i), i, "version", "y" + std::to_string(i)));
    records.push_back(ver("f" + std::to_string(i), n + i, "Y", "z" + std::to_string(i),
                          "\"y" + std::to_string(i) + "\""));
  }
  // With n = 1500 that is 9000 records, six for each i.
  const JsVal view = fold_full(J(list(records))).view;
  const Array& lineages = get(view, "lineages").as_array();
  ASSERT_EQ(lineages.size(), 2u);
  // Every child of the dead chain is a root-like leaf: the chain ends at a version without a
  // parent.
  const JsVal& c = lineages[0];
  // The walk from t(n-1) passes through all n tombstoned versions down to t0, whose parent is
  // null, so each k(i) is a root-like leaf.
  EXPECT_EQ(get(c, "leaves").as_array().size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(get(c, "pending").as_array().empty());
  EXPECT_TRUE(get(c, "branched").as_bool());
  // Each child of the cycle stops after 2n + 1 steps: on the cycle member 2n + 1 places up.
  const JsVal& y = lineages[1];
  // No z child reaches a root, so all n are pending.
  EXPECT_EQ(get(y, "pending").as_array().size(), static_cast<std::size_t>(n));
  for (const JsVal& v : get(y, "versions").as_array()) {
    const Units& id = get(v, "id").as_string();
    // Only z children are checked; the y versions are tombstoned.
    if (id[0] != u'z') continue;
    const int i = std::stoi(to_utf8(id.substr(1)));
    // Steps count from the parent y(i): step s holds y(i - s).
    const int at = ((i - (2 * n + 1)) % n + n) % n;
    ASSERT_EQ(to_utf8(get(v, "effectiveParent").as_string()), "y" + std::to_string(at)) << i;
  }
}

TEST(Fold, NonJsonNumbers) {
  // Through the bridge a record can carry NaN, infinities and -0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Array in;
  for (double lc : {nan, inf, -inf}) {
    // All three records share hash h and each is dropped as bad-lc, which frees the hash for the
    // next one.
    in.push_back(obj({{"hash", JsVal::ascii("h")}, {"lc", JsVal::number(lc)}, {"subject", obj({})}}));
  }
  for (double seq : {nan, inf, -0.0}) {
    // Version ids are the seq values as text, NaN, Infinity and 0 for -0, and every parent is NaN
    // as text, so version NaN is its own parent and the other two hang off it.
    in.push_back(obj({{"hash", JsVal::string(u"s" + num_to_units(seq))},
                      {"lc", JsVal::number(1)},
                      {"type", JsVal::ascii("version")},
                      {"subject", obj({{"lineage_id", JsVal::ascii("L")},
                                       {"version_id", JsVal::string(num_to_units(seq))},
                                       {"parent_version_id", JsVal::number(nan)},
                                       {"seq", JsVal::number(seq)}})}}));
  }
  // NaN and Infinity seqs fall back to 1 while -0 is kept, so Infinity outranks 0 in the leaf
  // order; both leaves hang off the self-parented NaN and are pending, which leaves no current.
  EXPECT_EQ(sketch(testing::folded_view(JsVal::array(std::move(in)))),
            R"({"L":{"v":[["0","NaN","NaN",-0],["Infinity","NaN","NaN",1],["NaN","NaN","NaN",1]],)"
            R"("cur":null,"leaves":["Infinity","0"],"pending":["Infinity","0"]},)"
            R"("dropped":[{"hash":"h","reason":"bad-lc"},{"hash":"h","reason":"bad-lc"},)"
            R"({"hash":"h","reason":"bad-lc"}],"maxLc":1})");
}

TEST(Fold, JsonTextOfTheView) {
  // Small random libraries of every record type over few ids, so that merges, overrides, splits
  // and tombstones meet; versions carry devices, so most views have an exact text. Texts include
  // both sides of the unit-order trap; -0 and an unpaired surrogate have no exact text.
  const std::vector<Units> ids = {u"a", u"b", u"c", u"\uFFFF", u"\U0001F600", u""};
  // A fixed seed makes the 300 rounds the same on every run.
  std::mt19937 rng(30);
  auto num = [&](unsigned below) { return JsVal::number(static_cast<double>(rng() % below)); };
  auto pick = [&] { return JsVal::string(ids[rng() % ids.size()]); };
  const char* types[] = {"version", "version", "version", "placement", "merge", "unmerge",
                         "split", "tombstone", "device.hello", "folder.create", "other"};
  int exact = 0;
  for (int round = 0; round < 300; ++round) {
    Array in;
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      const std::string type = types[rng() % std::size(types)];
      Array edges;
      edges.push_back(obj({{"version_id", pick()}, {"parent_version_id", pick()},
                           {"seq", num(3)}}));
      // Every subject carries the fields of all record types, so whatever type is drawn finds the
      // members it reads, and ids drawn from six values make records meet.
      JsVal subject = obj({{"lineage_id", pick()}, {"version_id", pick()},
                           {"parent_version_id", rng() % 4 ? pick() : JsVal::null()},
                           {"content_sha256", pick()}, {"seq", num(4)},
                           {"folder", pick()}, {"stem", pick()}, {"keeper_lineage", pick()},
                           {"consumed_lineage", pick()}, {"merge_record", pick()},
                           {"new_lineage_id", pick()}, {"source_lineage", pick()},
                           {"edges", JsVal::array(std::move(edges))},
                           {"target_kind", JsVal::ascii(rng() % 2 ? "version" : "lineage")},
                           {"target_id", pick()}, {"device_id", pick()},
                           {"app_version", num(3)}});
      // About one record in 40 gets no device and, below, about one in 60 gets lc -0: the rare
      // cases that can leave a view without an exact text.
      JsVal device = rng() % 40 ? obj({{"d", pick()}}) : JsVal();
      JsVal lc = rng() % 60 ? num(5) : JsVal::number(-0.0);
      // Hashes are h plus one of 40 units, so records often share a hash and only the first of
      // each is kept.
      in.push_back(obj({{"hash", JsVal::string(u"h" + std::u16string(1, static_cast<char16_t>(u'0' + rng() % 40)))},
                        {"lc", std::move(lc)},
                        {"type", JsVal::ascii(type)},
                        {"device_id", std::move(device)},
                        {"subject", std::move(subject)}}));
    }
    // About one round in 20 adds a record whose hash is an unpaired surrogate.
    if (rng() % 20 == 0)
      in.push_back(obj({{"hash", JsVal::string(Units(1, u'\xD800'))}, {"lc", JsVal::number(9)},
                        {"type", JsVal::ascii("folder.create")}, {"subject", obj({})}}));
    const JsVal records = JsVal::array(std::move(in));
    // folded_view makes the real checks: matching texts where a view is exact, and fold_json
    // refusing where it is not.
    const JsVal view = testing::folded_view(records);
    Units text;
    exact += write_exact_json(view, text) ? 1 : 0;
  }
  // Both ways were taken.
  EXPECT_GT(exact, 100);
  // More than 100 exact views, but fewer than all 300, show that both the matching path and the
  // refusing path ran.
  EXPECT_LT(exact, 300);
}

}  // namespace
}  // namespace morvid
