// Merge: conversations played as the host plays them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// Keeper K: k1, k2 (its tip). Other O: o1, o2 (its tip, the newest node). Chain order:
// k1 o1 k2 o2, so the absorbed tip becomes the merged tip.
constexpr const char* kKeeperRead = R"({"lineage":"K","nodes":[
  {"id":"k1","created_at":"2024-01-01","version":"1.0","parent_version_id":null},
  {"id":"k2","created_at":"2024-01-03","version":"1.1","parent_version_id":"k1","isTip":true}]})";
// o1 has no parent key, so its stamp below carries a pre_parent of null, and o2's 1.3 is the only
// number the merge changes.
constexpr const char* kOtherRead = R"({"lineage":"O","nodes":[
  {"id":"o1","created_at":"2024-01-02","version":"1.0"},
  {"id":"o2","created_at":"2024-01-04","version":"1.3","parent_version_id":"o1","isTip":true}]})";

// The asks made for each archived version, in order; a successful merge of these reads runs it
// once per archived node.
constexpr const char* kArchiveOne = "arch-dir arch-link arch-slot arch-copy arch-sizes arch-publish";

// kKeeper's tip id matches the keeper read's tip, k2. kMerged is the end good_host gives for
// merge_input(): o2 as tip, four stamped nodes, o1 and k2 archived, and o2 renumbered.
constexpr const char* kKeeper = R"({"lineage_id":"K","tip":{"id":"k2"}})";
constexpr const char* kOther = R"({"lineage_id":"O"})";
constexpr const char* kMerged = R"({"end":"merged","tip":"o2","count":4,"archived":2,"renumbered":1})";

// The merge input with these "keeper" and "other" Objects and top-level keys `extra`.
JsVal merge_input(const char* extra = "", const char* keeper = kKeeper, const char* other = kOther) {
  // `extra` is spliced in right after the other Object, so it must start with a comma, as in
  // R"(,"minter":true)".
  return J(std::string(R"({"keeper":)") + keeper + R"(,"other":)" + other + extra + "}");
}

// A host on which every step succeeds.
Host good_host(const char* keeper_read = kKeeperRead, const char* other_read = kOtherRead) {
  // Plain steps answer "ok". Per ArchiveAnswers, arch-link false, arch-slot "none" and arch-sizes
  // true are the answers under which an archive finishes. mint-record's "hash" is the answer that
  // gives a record of true in stamp-tip.
  Host h;
  h.on("read-keeper", J(keeper_read)).on("read-other", J(other_read));
  for (const char* kind : {"root-real", "arch-dir", "arch-copy", "arch-publish", "arch-drop-temp", "stamp",
                           "history", "derive-origin", "stamp-tip", "unlink-visible", "drop-archive"})
    h.on(kind, JsVal::ascii("ok"));
  h.on("arch-link", JsVal::boolean(false))
      .on("arch-slot", JsVal::ascii("none"))
      .on("arch-sizes", JsVal::boolean(true))
      .on("mint-record", JsVal::ascii("hash"));
  return h;
}

// Joins the non-empty parts with single spaces, so a part given as "" leaves no doubled or
// trailing space.
std::string kinds(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) {
    if (!*p) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

TEST(Merge, AbsorbedTipIsTheNewestNode) {
  Host h = good_host();
  // The "minter" flag adds the mint-record ask between history and stamp-tip.
  Played p = play("merge", merge_input(R"(,"minter":true)"), h);
  // o1 is absorbed and k2 is the keeper's old visible tip: both are archived; k1 stays put.
  EXPECT_EQ(p.kinds(), kinds({"read-keeper read-other root-real", kArchiveOne, kArchiveOne,
                              "stamp stamp stamp stamp history mint-record stamp-tip unlink-visible drop-archive"}));
  EXPECT_EQ(show(p.args_of("arch-dir", 0)), R"("o1")");
  EXPECT_EQ(show(p.args_of("arch-dir", 1)), R"("k2")");
  // Each stamp chains the node to the one before it in chain order, with seq counting from 1. It
  // keeps the lineage the node came from as "prior" and its old parent as "pre_parent". Every
  // stamp but the last carries clear true.
  EXPECT_EQ(show(p.args_of("stamp", 0)),
            R"({"id":"k1","lineage_id":"K","parent":null,"seq":1,"prior":"K","pre_parent":null,"clear":true})");
  EXPECT_EQ(show(p.args_of("stamp", 1)),
            R"({"id":"o1","lineage_id":"K","parent":"k1","seq":2,"prior":"O","pre_parent":null,"clear":true})");
  EXPECT_EQ(show(p.args_of("stamp", 2)),
            R"({"id":"k2","lineage_id":"K","parent":"o1","seq":3,"prior":"K","pre_parent":"k1","clear":true})");
  // Only the absorbed run is renumbered: 1.3 continues after the keeper's major 1.
  EXPECT_EQ(show(p.args_of("stamp", 3)),
            R"({"id":"o2","lineage_id":"K","parent":"k2","seq":4,"prior":"O","pre_parent":"o1","clear":false,"version":"2.0"})");
  // The keeper had no merge layers, so this merge's layer is the first. record is true because
  // mint-record answered "hash"; an answer of "HASH" gives false in LayersOriginAndRecord.
  EXPECT_EQ(show(p.args_of("stamp-tip")), R"({"layers":1,"record":true})");
  // The merged tip o2 came from the other lineage, so the keeper's visible entry is unlinked; in
  // the next test the tip comes from the keeper and "other" is unlinked.
  EXPECT_EQ(show(p.args_of("unlink-visible")), R"("keeper")");
  EXPECT_EQ(show(p.args_of("drop-archive")), "undefined");
  EXPECT_EQ(show(p.end), R"({"end":"merged","tip":"o2","count":4,"archived":2,"renumbered":1})");
}

TEST(Merge, KeeperTipNewestUnlinksTheOther) {
  // This keeper read has no lineage, parents or version numbers. k2, dated 2024-01-09, is newer
  // than o2, so the chain is k1 o1 o2 k2 and both o1 and o2 are archived. Without "minter" there
  // is no mint-record ask and record is false.
  Host h = good_host(R"({"nodes":[{"id":"k1","created_at":"2024-01-01"},
                                   {"id":"k2","created_at":"2024-01-09","isTip":true}]})");
  Played p = play("merge", merge_input(), h);
  EXPECT_EQ(p.kinds(), kinds({"read-keeper read-other root-real", kArchiveOne, kArchiveOne,
                              "stamp stamp stamp stamp history stamp-tip unlink-visible drop-archive"}));
  EXPECT_EQ(show(p.args_of("arch-dir", 0)), R"("o1")");
  EXPECT_EQ(show(p.args_of("arch-dir", 1)), R"("o2")");
  EXPECT_EQ(show(p.args_of("unlink-visible")), R"("other")");
  EXPECT_EQ(show(p.args_of("stamp-tip")), R"({"layers":1,"record":false})");
  // The tail of the merged rows is the keeper's own tip: its missing number reads as 1.0 and is
  // renumbered after the largest major before it.
  EXPECT_EQ(show(p.args_of("stamp", 3)),
            R"({"id":"k2","lineage_id":"K","parent":"o2","seq":4,"prior":"K","pre_parent":null,"clear":false,"version":"2.0"})");
  EXPECT_EQ(show(p.end), R"({"end":"merged","tip":"k2","count":4,"archived":2,"renumbered":1})");
}

// Every check of the input and of the reads ends before the first file request.
TEST(Merge, ValidationEndsBeforeAnyWrite) {
  // 65 units, one past the 64 an id may have.
  const std::string v65(65, 'v');
  // Reading the cases: checks on the input end before either read. A read answered with a String,
  // false, 0 or "" ends as thrown at that read, and any truthy "syncing" fails. Reads without
  // usable nodes, or an other read repeating a keeper id, fail to interleave. A prior lineage
  // other than the other's own id (null included), or "stacked" true, fails as other-stack. An
  // unmarked newest node fails "order".
  struct Case {
    JsVal input;
    const char* keeper_read;
    const char* other_read;
    const char* asks;
    const char* end;
  } cases[] = {
      {J(R"({"keeper":{"lineage_id":"K"},"other":{"lineage_id":"K"}})"), kKeeperRead, kOtherRead, "",
       R"({"end":"failed","why":"same"})"},
      {J(R"({"keeper":{"lineage_id":"a/b"},"other":{"lineage_id":"K"}})"), kKeeperRead, kOtherRead, "",
       R"({"end":"failed","why":"keeper-lineage"})"},
      {J(R"({"other":{"lineage_id":"O"}})"), kKeeperRead, kOtherRead, "", R"({"end":"failed","why":"keeper-lineage"})"},
      {J("5"), kKeeperRead, kOtherRead, "", R"({"end":"failed","why":"keeper-lineage"})"},
      {J("{}"), kKeeperRead, kOtherRead, "", R"({"end":"failed","why":"keeper-lineage"})"},
      {J(R"({"keeper":{"lineage_id":"K"},"other":{"lineage_id":")" + v65 + R"("}})"), kKeeperRead, kOtherRead, "",
       R"({"end":"failed","why":"other-lineage"})"},
      {merge_input(), R"("error")", kOtherRead, "read-keeper", R"({"end":"threw","at":"read-keeper"})"},
      {merge_input(), "false", kOtherRead, "read-keeper", R"({"end":"threw","at":"read-keeper"})"},
      {merge_input(), kKeeperRead, "0", "read-keeper read-other", R"({"end":"threw","at":"read-other"})"},
      {merge_input(), kKeeperRead, R"("")", "read-keeper read-other", R"({"end":"threw","at":"read-other"})"},
      {merge_input(), R"({"syncing":1,"nodes":[]})", kOtherRead, "read-keeper read-other",
       R"({"end":"failed","why":"syncing"})"},
      {merge_input(), kKeeperRead, R"({"syncing":"yes"})", "read-keeper read-other",
       R"({"end":"failed","why":"syncing"})"},
      // Nothing to interleave: reads without nodes.
      {merge_input(), "[1]", R"({"lineage":"O"})", "read-keeper read-other", R"({"end":"failed","why":"interleave"})"},
      {merge_input(), "true", R"({"nodes":[{"id":"a b","isTip":true},5,null]})", "read-keeper read-other",
       R"({"end":"failed","why":"interleave"})"},
      {merge_input(), kKeeperRead, R"({"nodes":[{"id":"k1","created_at":"2024-02-01","isTip":true}]})",
       "read-keeper read-other", R"({"end":"failed","why":"interleave"})"},
      // The absorbed lineage went through a merge of its own: a Null prior counts as present.
      {merge_input(), kKeeperRead, R"({"nodes":[{"id":"o1","prior_lineage_id":null,"isTip":true}]})",
       "read-keeper read-other", R"({"end":"failed","why":"other-stack"})"},
      {merge_input(), kKeeperRead, R"({"nodes":[{"id":"o1","prior_lineage_id":"P","isTip":true}]})",
       "read-keeper read-other", R"({"end":"failed","why":"other-stack"})"},
      {merge_input("", kKeeper, R"({"lineage_id":"O","stacked":true})"), kKeeperRead, kOtherRead,
       "read-keeper read-other", R"({"end":"failed","why":"other-stack"})"},
      // The newest node is not marked as a tip.
      {merge_input(), kKeeperRead, R"({"nodes":[{"id":"o1","created_at":"2024-01-02","isTip":true},
                                               {"id":"o2","created_at":"2024-01-04","isTip":0}]})",
       "read-keeper read-other", R"({"end":"failed","why":"order"})"},
  };
  // Every host step would succeed, so each end comes from the input or the two reads alone; "asks"
  // lists what was asked before it.
  for (const Case& c : cases) {
    Host h = good_host(c.keeper_read, c.other_read);
    Played p = play("merge", c.input, h);
    EXPECT_EQ(p.kinds(), c.asks) << show(c.input) << c.keeper_read << c.other_read;
    EXPECT_EQ(show(p.end), c.end) << show(c.input) << c.keeper_read << c.other_read;
  }
}

TEST(Merge, WhatIsNotAStackOrABadNode) {
  // A prior lineage equal to the node's own is no earlier merge; "stacked" counts only as true;
  // nodes that are not Objects, or whose id is not a safe token of at most 64 units, are left out.
  const std::string k65(65, 'k');
  // Only k1 survives the keeper read and only o1 the other read, so two nodes are stamped, one
  // version is archived, and the newer o1 becomes the tip.
  Host h = good_host(
      (R"({"nodes":[{"id":"k1","created_at":"2024-01-01","isTip":true},7,{"id":")" + k65 + R"("}]})").c_str(),
      R"({"nodes":[{"id":"o1","created_at":"2024-01-02","prior_lineage_id":"O","isTip":true},"o9"]})");
  Played p = play("merge", merge_input("", kKeeper, R"({"lineage_id":"O","stacked":"yes"})"), h);
  EXPECT_EQ(p.kinds(), kinds({"read-keeper read-other root-real", kArchiveOne,
                              "stamp stamp history stamp-tip unlink-visible drop-archive"}));
  EXPECT_EQ(show(p.end), R"({"end":"merged","tip":"o1","count":2,"archived":1,"renumbered":1})");
}

TEST(Merge, ArchiveAnswers) {
  const std::string prefix = "read-keeper read-other root-real ";
  struct Case {
    const char* kind;
    std::vector<JsVal> answers;
    std::string asks;
    const char* end;
  } cases[] = {
      {"root-real", {JsVal::ascii("error")}, "read-keeper read-other root-real", R"({"end":"failed","why":"root"})"},
      // A version already in its slot is not an error and is not counted.
      {"arch-slot", {J(R"({"id":"o1"})"), JsVal::ascii("none")},
       prefix + "arch-dir arch-link arch-slot " + kArchiveOne +
           " stamp stamp stamp stamp history stamp-tip unlink-visible drop-archive",
       R"({"end":"merged","tip":"o2","count":4,"archived":1,"renumbered":1})"},
      {"arch-slot", {J(R"({"id":"k2"})")}, prefix + "arch-dir arch-link arch-slot",
       R"({"end":"failed","why":"archive"})"},
      {"arch-slot", {JsVal::boolean(false)}, prefix + "arch-dir arch-link arch-slot",
       R"({"end":"failed","why":"archive"})"},
      {"arch-slot", {J(R"({"id":["o1"]})")}, prefix + "arch-dir arch-link arch-slot",
       R"({"end":"failed","why":"archive"})"},
      {"arch-dir", {JsVal::ascii("ok"), JsVal::ascii("error")}, prefix + kArchiveOne + " arch-dir",
       R"({"end":"failed","why":"archive"})"},
      {"arch-link", {JsVal::boolean(true)}, prefix + "arch-dir arch-link", R"({"end":"failed","why":"archive"})"},
      {"arch-copy", {JsVal::ascii("error")}, prefix + "arch-dir arch-link arch-slot arch-copy",
       R"({"end":"threw","at":"arch-copy"})"},
      {"arch-sizes", {JsVal::ascii("true")}, prefix + "arch-dir arch-link arch-slot arch-copy arch-sizes arch-drop-temp",
       R"({"end":"failed","why":"archive"})"},
      {"arch-publish", {JsVal::null()}, prefix + kArchiveOne, R"({"end":"threw","at":"arch-publish"})"},
      {"stamp", {JsVal::ascii("ok"), JsVal::ascii("error")}, prefix + kArchiveOne + " " + kArchiveOne + " stamp stamp",
       R"({"end":"threw","at":"stamp"})"},
      {"history", {JsVal::boolean(true)}, prefix + kArchiveOne + " " + kArchiveOne + " stamp stamp stamp stamp history",
       R"({"end":"threw","at":"history"})"},
      {"stamp-tip", {JsVal::ascii("error")},
       prefix + kArchiveOne + " " + kArchiveOne + " stamp stamp stamp stamp history stamp-tip",
       R"({"end":"threw","at":"stamp-tip"})"},
      // Never examined.
      {"unlink-visible", {JsVal::ascii("error")},
       prefix + kArchiveOne + " " + kArchiveOne + " stamp stamp stamp stamp history stamp-tip unlink-visible drop-archive",
       kMerged},
  };
  // Going by the arch-dir case, the answers listed for a kind go to its asks in turn, so
  // {"ok","error"} lets the first archive finish and fails the second. An arch-slot answer holding
  // o1 counts that version as already archived and not counted. An id of k2, false, or a
  // non-String id fails. The String "true" for arch-sizes adds arch-drop-temp before failing.
  // unlink-visible's answer leaves the end unchanged.
  for (const Case& c : cases) {
    Host h = good_host();
    h.on(c.kind, c.answers);
    Played p = play("merge", merge_input(), h);
    EXPECT_EQ(p.kinds(), c.asks) << c.kind;
    EXPECT_EQ(show(p.end), c.end) << c.kind;
  }
}

TEST(Merge, LayersOriginAndRecord) {
  // A keeper tip with one layer of usable lineage, so this merge brings the count to two.
  const char* layered = R"({"lineage_id":"K","tip":{"merge_layers":[{"consumed_lineage_id":"P"}]}})";
  struct Case {
    const char* extra;
    const char* keeper;
    const char* kind;  // an answer changed, or null
    JsVal answer;
    const char* asks;  // after the stamps and "history"
    const char* stamp_tip;
    const char* end;
  } cases[] = {
      // The keeper already carries a layer and has no origin record yet.
      {"", R"({"lineage_id":"K","tip":{"merge_layers":[{"consumed_lineage_id":"P"},null]}})", nullptr, JsVal(),
       "derive-origin stamp-tip unlink-visible drop-archive", R"({"layers":2,"record":false})", kMerged},
      {"", layered, "derive-origin", JsVal::ascii("error"), "derive-origin", nullptr,
       R"({"end":"threw","at":"derive-origin"})"},
      {"", layered, "derive-origin", JsVal::boolean(false), "derive-origin stamp-tip unlink-visible drop-archive",
       R"({"layers":2,"record":false})", kMerged},
      {"", R"({"lineage_id":"K","origin":true,"tip":{"merge_layers":[{"consumed_lineage_id":"P"}]}})", nullptr,
       JsVal(), "stamp-tip unlink-visible drop-archive", R"({"layers":2,"record":false})", kMerged},
      {"", R"({"lineage_id":"K","origin":1,"tip":{"merge_layers":[{"consumed_lineage_id":"P"}]}})", nullptr,
       JsVal(), "derive-origin stamp-tip unlink-visible drop-archive", R"({"layers":2,"record":false})", kMerged},
      // Layers that are not Objects or lack a usable lineage are not counted.
      {"", R"({"lineage_id":"K","tip":{"merge_layers":[5,{"consumed_lineage_id":"a b"}]}})", nullptr, JsVal(),
       "stamp-tip unlink-visible drop-archive", R"({"layers":1,"record":false})", kMerged},
      {R"(,"minter":true)", kKeeper, "mint-record", JsVal::ascii("HASH"),
       "mint-record stamp-tip unlink-visible drop-archive", R"({"layers":1,"record":false})", kMerged},
      {R"(,"minter":"true")", kKeeper, nullptr, JsVal(), "stamp-tip unlink-visible drop-archive",
       R"({"layers":1,"record":false})", kMerged},
  };
  // Per the cases, derive-origin is asked when the keeper has a usable layer and its "origin" is
  // not exactly true; an origin of 1 still asks. A derive-origin answer of false still merges,
  // while "error" ends as thrown. Null or unusable layers are not counted. A "minter" other than
  // true asks no record, and a mint answer other than "hash" gives record false.
  for (const Case& c : cases) {
    Host h = good_host();
    if (c.kind) h.on(c.kind, c.answer);
    Played p = play("merge", merge_input(c.extra, c.keeper), h);
    EXPECT_EQ(p.kinds(), kinds({"read-keeper read-other root-real", kArchiveOne, kArchiveOne,
                                "stamp stamp stamp stamp history", c.asks}))
        << c.extra << c.keeper;
    if (c.stamp_tip) {
      EXPECT_EQ(show(p.args_of("stamp-tip")), c.stamp_tip) << c.extra << c.keeper;
    }
    EXPECT_EQ(show(p.end), c.end) << c.extra << c.keeper;
  }
}

TEST(Merge, EarlierMergeKeepsItsFirstPriorAndParent) {
  // The keeper went through a merge before: its nodes keep their first prior lineage and
  // pre-merge parent, and the derived layer counts as one layer before.
  Host h = good_host(R"({"nodes":[
      {"id":"k1","created_at":"2024-01-01","prior_lineage_id":"P","pre_merge_parent_version_id":"p0",
       "parent_version_id":"x"},
      {"id":"k2","created_at":"2024-01-03","isTip":true,"prior_lineage_id":"K"}]})");
  // Origin true means no derive-origin ask. k1 heads the chain, so its parent x becomes null,
  // while its prior P and pre_parent p0 stay as first set. P, a prior other than K, counts as the
  // earlier layer, giving layers 2.
  Played p = play("merge", merge_input("", R"({"lineage_id":"K","origin":true})"), h);
  EXPECT_EQ(show(p.args_of("stamp", 0)),
            R"({"id":"k1","lineage_id":"K","parent":null,"seq":1,"prior":"P","pre_parent":"p0","clear":true})");
  EXPECT_EQ(show(p.args_of("stamp-tip")), R"({"layers":2,"record":false})");
  EXPECT_EQ(get(p.end, "end"), JsVal::ascii("merged"));
}

// Whatever the host answers, a merge ends with one of its ends and Replay agrees with Next.
TEST(Merge, EveryAnswerToEveryAsk) {
  // Answers a merge may not expect: undefined, null, both booleans, 0 and 1, Strings the good host
  // uses and others, empty containers, and an Object with an id and a non-array "nodes".
  const JsVal odd[] = {JsVal(), JsVal::null(), JsVal::boolean(true), JsVal::boolean(false), JsVal::number(0),
                       JsVal::number(1), JsVal::ascii(""), JsVal::ascii("error"), JsVal::ascii("none"),
                       JsVal::ascii("hash"), J("[]"), J("{}"), J(R"({"id":"o1","nodes":5})")};
  // Every kind good_host answers; with 13 answers each, 221 plays are made.
  const char* asks[] = {"read-keeper", "read-other", "root-real", "arch-dir", "arch-link", "arch-slot",
                        "arch-copy", "arch-sizes", "arch-publish", "arch-drop-temp", "stamp", "history",
                        "derive-origin", "mint-record", "stamp-tip", "unlink-visible", "drop-archive"};
  // "minter" and a layered keeper make the merge ask mint-record and derive-origin, so those kinds
  // are reached too.
  const JsVal input =
      merge_input(R"(,"minter":true)", R"({"lineage_id":"K","tip":{"merge_layers":[{"consumed_lineage_id":"P"}]}})");
  for (const char* kind : asks)
    for (const JsVal& answer : odd) {
      Host h = good_host();
      h.on(kind, answer);
      Played p = play("merge", input, h);
      // An empty error means the play ran to an end without fault, whatever the answer.
      EXPECT_TRUE(p.error.empty()) << kind << " " << show(answer) << " " << p.error;
      const JsVal& end = get(p.end, "end");
      EXPECT_TRUE(is_string_eq(end, "merged") || is_string_eq(end, "failed") || is_string_eq(end, "threw"))
          << kind << " " << show(answer);
    }
}

TEST(Merge, LongLineageFailsBeforeAnyRequestButTheReads) {
  // 2,000 versions whose newest is not marked as a tip: the whole plan is made, nothing asked.
  Array keeper, other;
  // Keeper nodes take the even times from t1000 and other nodes the odd ones between, so the chain
  // alternates k0 o0 k1 … o999. All the numbers have four digits, so String order matches number
  // order. No node is marked as a tip, so the newest, o999, fails "order".
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    keeper.push_back(obj({{"id", JsVal::ascii("k" + n)}, {"created_at", JsVal::ascii("t" + std::to_string(2 * i + 1000))}}));
    other.push_back(obj({{"id", JsVal::ascii("o" + n)}, {"created_at", JsVal::ascii("t" + std::to_string(2 * i + 1001))}}));
  }
  // A bare host answers only the two reads, so any further ask would show up in kinds().
  Host h;
  h.on("read-keeper", obj({{"nodes", JsVal::array(std::move(keeper))}}))
      .on("read-other", obj({{"nodes", JsVal::array(std::move(other))}}));
  Played p = play("merge", merge_input(), h);
  EXPECT_EQ(p.kinds(), "read-keeper read-other");
  EXPECT_EQ(show(p.end), R"({"end":"failed","why":"order"})");
}

}  // namespace
}  // namespace morvid
