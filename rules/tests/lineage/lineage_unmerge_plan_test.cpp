// Unmerge: conversations played as the host plays them.
#include <gtest/gtest.h>

#include <string>

#include "machine_harness.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// K absorbed O: chain k1 o1 o2 o3 k2, every node stamped with its prior lineage.
constexpr const char* kNodes = R"([
  {"id":"k1","created_at":"2024-01-01","prior_lineage_id":"K"},
  {"id":"o1","created_at":"2024-01-02","prior_lineage_id":"O"},
  {"id":"o2","created_at":"2024-01-03","prior_lineage_id":"O"},
  {"id":"o3","created_at":"2024-01-04","prior_lineage_id":"O"},
  {"id":"k2","created_at":"2024-01-05","prior_lineage_id":"K"}])";

// Plays the unmerge host conversation against a scripted Host and checks each ask, its arguments
// and the end value. The read answer carries the lineage and the node chain. unmerge_input builds
// the tip with its merge layers and an optional target. good_host answers every later ask with
// success, except that target-link answers false and derive answers "array". A successful run
// derives lineages, copies and stamps each popped node, restamps the keeper chain, then unlinks
// the popped nodes and asks drop-dir, as kThreePopped spells out. The tests vary the read, the
// input or one ask's answers to show where each check or failure stops the run.
JsVal read_of_nodes(const char* lineage = R"("K")", const char* nodes = kNodes) {
  return J(std::string(R"({"lineage":)") + lineage + R"(,"nodes":)" + nodes + "}");
}

// The layers and target texts are spliced in unparsed. merge_layers sits inside tip, while target,
// when given, sits beside tip at the top level.
JsVal unmerge_input(const char* tip_id = "k2", const char* layers = R"([{"consumed_lineage_id":"O"}])",
                    const char* target = nullptr) {
  std::string text = std::string(R"({"tip":{"id":")") + tip_id + R"(","merge_layers":)" + layers + "}";
  if (target) text += std::string(R"(,"target":)") + target;
  return J(text + "}");
}

// The tests below show that "Array" for the keeper and "none" for a staying layer fail as legacy,
// while "none" for the popped lineage does not.
Host good_host(JsVal read = read_of_nodes()) {
  Host h;
  h.on("read", std::move(read));
  for (const char* kind : {"root-real", "dest-real", "arch-dir", "copy", "name", "stamp", "history", "unlink",
                           "drop-dir"})
    h.on(kind, JsVal::ascii("ok"));
  h.on("target-link", JsVal::boolean(false)).on("derive", JsVal::ascii("array"));
  return h;
}

// o1 and o2 each ask arch-dir, target-link, copy and stamp, and the popped tip o3 asks name in
// place of arch-dir; history then closes lineage O. The keeper asks one arch-dir and stamps k1 and
// k2, history closes K, and the three popped ids are unlinked before drop-dir.
constexpr const char* kThreePopped =
    "read root-real dest-real derive derive "
    "arch-dir target-link copy stamp arch-dir target-link copy stamp name target-link copy stamp history "
    "arch-dir stamp stamp history unlink unlink unlink drop-dir";

TEST(Unmerge, ThreePoppedVersionsWhileTheKeeperTipIsCurrent) {
  Host h = good_host();
  Played p = play("unmerge", unmerge_input(), h);
  EXPECT_EQ(p.kinds(), kThreePopped);
  EXPECT_EQ(show(p.args_of("derive", 0)), R"("K")");
  EXPECT_EQ(show(p.args_of("derive", 1)), R"("O")");
  EXPECT_EQ(show(p.args_of("arch-dir", 0)), R"("O")");
  EXPECT_EQ(show(p.args_of("copy", 0)), R"("o1")");
  EXPECT_EQ(show(p.args_of("target-link", 0)), "undefined");
  // Popped nodes are renumbered from seq 1, with parents rebuilt along o1, o2, o3. Their clear
  // flag is true because no layer remains.
  EXPECT_EQ(show(p.args_of("stamp", 0)),
            R"({"id":"o1","lineage_id":"O","parent":null,"seq":1,"clear":true,"role":"node"})");
  EXPECT_EQ(show(p.args_of("stamp", 1)),
            R"({"id":"o2","lineage_id":"O","parent":"o1","seq":2,"clear":true,"role":"node"})");
  EXPECT_EQ(show(p.args_of("name")), R"("o3")");
  EXPECT_EQ(show(p.args_of("stamp", 2)),
            R"({"id":"o3","lineage_id":"O","parent":"o2","seq":3,"clear":true,"role":"popped-tip","own":true})");
  EXPECT_EQ(show(p.args_of("history", 0)), R"("O")");
  EXPECT_EQ(show(p.args_of("arch-dir", 2)), R"("K")");
  // k1 and k2 get seq 1 and 2. The keeper tip k2 records layers 0 and pre false, since no merge
  // layer remains.
  EXPECT_EQ(show(p.args_of("stamp", 3)),
            R"({"id":"k1","lineage_id":"K","parent":null,"seq":1,"clear":true,"role":"node"})");
  EXPECT_EQ(show(p.args_of("stamp", 4)),
            R"({"id":"k2","lineage_id":"K","parent":"k1","seq":2,"clear":true,"role":"keeper-tip","layers":0,"pre":false})");
  EXPECT_EQ(show(p.args_of("history", 1)), R"("K")");
  EXPECT_EQ(show(p.args_of("unlink", 0)), R"("o1")");
  EXPECT_EQ(show(p.args_of("unlink", 1)), R"("o2")");
  EXPECT_EQ(show(p.args_of("unlink", 2)), R"("o3")");
  // remaining is the count of merge layers left on the keeper, here 0.
  EXPECT_EQ(show(p.end), R"({"end":"unmerged","popped":"O","poppedTip":"o3","remaining":0})");
}

TEST(Unmerge, PoppedTipCurrentBringsTheKeeperTipBack) {
  Host h = good_host();
  // derive answers "none" for the popped lineage O only, and this run still completes.
  h.on("derive", [](const JsVal& lineage) { return JsVal::ascii(is_string_eq(lineage, "O") ? "none" : "array"); });
  Played p = play("unmerge", unmerge_input("o3"), h);
  // With o3 current, o3 is stamped in place with no name, target-link or copy. The keeper tip k2
  // is the node that gets named and copied.
  EXPECT_EQ(p.kinds(),
            "read root-real dest-real derive derive "
            "arch-dir target-link copy stamp arch-dir target-link copy stamp stamp history "
            "arch-dir stamp name target-link copy stamp history unlink unlink unlink drop-dir");
  EXPECT_EQ(show(p.args_of("stamp", 2)),
            R"({"id":"o3","lineage_id":"O","parent":"o2","seq":3,"clear":true,"role":"popped-tip","own":false})");
  EXPECT_EQ(show(p.args_of("name")), R"("k2")");
  // The third unlink removes k2, not o3, so the current popped tip stays in place.
  EXPECT_EQ(show(p.args_of("unlink", 2)), R"("k2")");
}

// The read's lineage id becomes every keeper stamp's lineage: one that is not a safe token of at
// most 64 units ends the unmerge right after the read.
TEST(Unmerge, ReadLineageMustBeASafeToken) {
  const std::string l65 = "\"" + std::string(65, 'L') + "\"";
  for (const std::string& lineage : {std::string("undefined"), std::string(R"("")"), std::string(R"("a/b")"),
                                     std::string("5"), std::string("null"), l65}) {
    // The "undefined" entry is a read that has no lineage field at all, so it is built by hand.
    JsVal read = lineage == "undefined" ? J(std::string(R"({"nodes":)") + kNodes + "}")
                                        : read_of_nodes(lineage.c_str());
    Host h = good_host(std::move(read));
    Played p = play("unmerge", unmerge_input(), h);
    EXPECT_EQ(p.kinds(), "read") << lineage;
    EXPECT_EQ(show(p.end), R"({"end":"failed","why":"plan"})") << lineage;
  }
  // A 64-unit lineage is accepted, so this run reaches unmerged.
  Host h = good_host(read_of_nodes(("\"" + std::string(64, 'K') + "\"").c_str()));
  EXPECT_EQ(get(play("unmerge", unmerge_input(), h).end, "end"), JsVal::ascii("unmerged"));
}

// Every check ends before "root-real", the first request after the read.
TEST(Unmerge, ChecksBeforeAnyFileRequest) {
  struct Case {
    JsVal read;
    JsVal input;
    const char* end;
  } cases[] = {
      {JsVal::ascii("error"), unmerge_input(), R"({"end":"threw","at":"read"})"},
      {JsVal::boolean(false), unmerge_input(), R"({"end":"threw","at":"read"})"},
      {JsVal::number(0), unmerge_input(), R"({"end":"threw","at":"read"})"},
      {JsVal::ascii(""), unmerge_input(), R"({"end":"threw","at":"read"})"},
      {JsVal(), unmerge_input(), R"({"end":"threw","at":"read"})"},
      {J(R"({"syncing":true,"lineage":"K"})"), unmerge_input(), R"({"end":"failed","why":"syncing"})"},
      // An Array or any other truthy answer has no lineage.
      {J(R"(["K"])"), unmerge_input(), R"({"end":"failed","why":"plan"})"},
      {J(R"({"lineage":"K"})"), unmerge_input(), R"({"end":"failed","why":"plan"})"},
      {J(R"({"lineage":"K","nodes":{"0":{"id":"o1"}}})"), unmerge_input(), R"({"end":"failed","why":"plan"})"},
      // No layer on the tip and no foreign prior lineage: not merged.
      {read_of_nodes(R"("K")", R"([{"id":"k1","prior_lineage_id":"K"}])"), unmerge_input("k1", "[]"),
       R"({"end":"failed","why":"plan"})"},
      {read_of_nodes(), unmerge_input("k2", "[null]"), R"({"end":"failed","why":"plan"})"},
      // A version made after the merge.
      {read_of_nodes(R"("K")", R"([{"id":"k1","prior_lineage_id":"K"},{"id":"o1","prior_lineage_id":"O"},{"id":"n"}])"),
       unmerge_input("n"), R"({"end":"failed","why":"plan"})"},
      {read_of_nodes(), unmerge_input("k2", R"([{"consumed_lineage_id":"O"}])", R"("P")"),
       R"({"end":"failed","why":"plan"})"},
      {read_of_nodes(R"("K")", R"([{"id":"k1","prior_lineage_id":"K"}])"), unmerge_input("k1"),
       R"({"end":"failed","why":"plan"})"},
      {read_of_nodes(R"("K")", R"([{"id":"o1","prior_lineage_id":"O"}])"), unmerge_input("o1"),
       R"({"end":"failed","why":"plan"})"},
  };
  // The falsy answers and the string "error" throw at the read. These all fail as plan, with only
  // the read asked: a syncing flag, a missing or non-Array nodes field, an empty layer list with
  // no foreign lineage or one holding null, a tip made after the merge, a target naming no layer,
  // or a chain of only keeper or only popped nodes.
  for (const Case& c : cases) {
    Host h = good_host(c.read);
    Played p = play("unmerge", c.input, h);
    EXPECT_EQ(p.kinds(), "read") << show(c.read) << show(c.input);
    EXPECT_EQ(show(p.end), c.end) << show(c.read) << show(c.input);
  }
}

TEST(Unmerge, FileStepFailures) {
  struct Case {
    const char* tip;
    const char* kind;
    std::vector<JsVal> answers;
    const char* asks;
    const char* end;
  } cases[] = {
      {"k2", "root-real", {JsVal::ascii("error")}, "read root-real", R"({"end":"failed","why":"root"})"},
      {"k2", "dest-real", {JsVal::ascii("escaped")}, "read root-real dest-real", R"({"end":"failed","why":"escaped"})"},
      {"k2", "dest-real", {JsVal::boolean(true)}, "read root-real dest-real", R"({"end":"failed","why":"dest"})"},
      {"zz", nullptr, {}, "read root-real dest-real", R"({"end":"failed","why":"no-current"})"},
      {"k2", "derive", {JsVal::ascii("Array")}, "read root-real dest-real derive", R"({"end":"failed","why":"legacy"})"},
      {"k2", "arch-dir", {JsVal::ascii("ok"), JsVal::ascii("error")},
       "read root-real dest-real derive derive arch-dir target-link copy stamp arch-dir",
       R"({"end":"failed","why":"archive"})"},
      {"k2", "target-link", {JsVal::boolean(true)}, "read root-real dest-real derive derive arch-dir target-link",
       R"({"end":"failed","why":"link"})"},
      {"k2", "copy", {JsVal::ascii("exists")}, "read root-real dest-real derive derive arch-dir target-link copy",
       R"({"end":"failed","why":"copy"})"},
      {"k2", "name", {JsVal::ascii("taken")},
       "read root-real dest-real derive derive arch-dir target-link copy stamp arch-dir target-link copy stamp name",
       R"({"end":"failed","why":"name-exists"})"},
      {"k2", "stamp", {JsVal::ascii("ok"), JsVal::null()},
       "read root-real dest-real derive derive arch-dir target-link copy stamp arch-dir target-link copy stamp",
       R"({"end":"threw","at":"stamp"})"},
      {"k2", "history", {JsVal::ascii("ok"), JsVal::ascii("error")},
       "read root-real dest-real derive derive arch-dir target-link copy stamp arch-dir target-link copy stamp "
       "name target-link copy stamp history arch-dir stamp stamp history",
       R"({"end":"threw","at":"history"})"},
      // A failure after the first stamp asks no undo; the unlink answers are never read.
      {"k2", "unlink", {JsVal::ascii("error")}, kThreePopped,
       R"({"end":"unmerged","popped":"O","poppedTip":"o3","remaining":0})"},
  };
  // Several answers go to successive asks of that kind, so {"ok","error"} fails the second
  // arch-dir, the one for o2. A tip id absent from the nodes fails as no-current before any
  // derive. A throw at stamp or history ends the run with no cleanup ask.
  for (const Case& c : cases) {
    Host h = good_host();
    if (c.kind) h.on(c.kind, c.answers);
    Played p = play("unmerge", unmerge_input(c.tip), h);
    EXPECT_EQ(p.kinds(), c.asks) << c.kind;
    EXPECT_EQ(show(p.end), c.end) << c.kind;
  }
}

// K absorbed P, then O: chain k1 p1 o1 k2.
constexpr const char* kTwoLayers = R"([
  {"id":"k1","created_at":"2024-01-01","prior_lineage_id":"K"},
  {"id":"p1","created_at":"2024-01-02","prior_lineage_id":"P"},
  {"id":"o1","created_at":"2024-01-03","prior_lineage_id":"O"},
  {"id":"k2","created_at":"2024-01-04","prior_lineage_id":"K"}])";

TEST(Unmerge, LaterOfTwoLayers) {
  struct Case {
    const char* layers;
    const char* target;
    const char* keeper_tip;
    const char* end;
  } cases[] = {
      {R"([{"consumed_lineage_id":"P","pre":true},{"consumed_lineage_id":"O"}])", nullptr,
       R"({"id":"k2","lineage_id":"K","parent":"p1","seq":3,"clear":false,"role":"keeper-tip","layers":1,"pre":true})",
       R"({"end":"unmerged","popped":"O","poppedTip":"o1","remaining":1})"},
      {R"([{"consumed_lineage_id":"P","pre":"yes"},{"consumed_lineage_id":"O"}])", "7",
       R"({"id":"k2","lineage_id":"K","parent":"p1","seq":3,"clear":false,"role":"keeper-tip","layers":1,"pre":false})",
       R"({"end":"unmerged","popped":"O","poppedTip":"o1","remaining":1})"},
      // A changelog kept on the layer does not set "pre".
      {R"([{"consumed_lineage_id":"P","pre_merge_changelog":[]},{"consumed_lineage_id":"O","pre":true}])", nullptr,
       R"({"id":"k2","lineage_id":"K","parent":"p1","seq":3,"clear":false,"role":"keeper-tip","layers":1,"pre":false})",
       R"({"end":"unmerged","popped":"O","poppedTip":"o1","remaining":1})"},
      // The named earlier layer: the one after it stays.
      {R"([{"consumed_lineage_id":"P"},{"consumed_lineage_id":"O","pre":true}])", R"("P")",
       R"({"id":"k2","lineage_id":"K","parent":"o1","seq":3,"clear":false,"role":"keeper-tip","layers":1,"pre":true})",
       R"({"end":"unmerged","popped":"P","poppedTip":"p1","remaining":1})"},
  };
  for (const Case& c : cases) {
    // With k2 current, popping O leaves k1 p1 k2, so k2 gets parent p1, seq 3 and layers 1.
    // Popping P leaves k1 o1 k2 instead.
    Host h = good_host(read_of_nodes(R"("K")", kTwoLayers));
    // With no target, or the numeric target 7 that names no layer, the last layer O is popped. The
    // keeper tip's pre follows the staying layer and is true only for a boolean true, so "yes"
    // gives false.
    Played p = play("unmerge", unmerge_input("k2", c.layers, c.target), h);
    // The popped lineage is read from the expected end, and the other of P and O is the layer that
    // stays.
    const std::string popped = get(J(c.end), "popped").as_string() == u"O" ? R"("O")" : R"("P")";
    const std::string staying = popped == R"("O")" ? R"("P")" : R"("O")";
    // derive is asked for the keeper, then the staying layer, then the popped layer.
    EXPECT_EQ(show(p.args_of("derive", 0)), R"("K")") << c.layers;
    EXPECT_EQ(show(p.args_of("derive", 1)), staying) << c.layers;
    EXPECT_EQ(show(p.args_of("derive", 2)), popped) << c.layers;
    // stamp 1 is k1, the first keeper node. With a layer still on the keeper, it is stamped with
    // clear false.
    EXPECT_EQ(show(p.args_of("stamp", 1)).find(R"("clear":false,"role":"node")") != std::string::npos, true)
        << show(p.args_of("stamp", 1));
    EXPECT_EQ(show(p.args_of("stamp", 3)), c.keeper_tip) << c.layers;
    EXPECT_EQ(show(p.end), c.end) << c.layers;
  }
  // A staying layer whose lineage is no legacy array stops the unmerge.
  Host h = good_host(read_of_nodes(R"("K")", kTwoLayers));
  // Answers "array" for keeper K and "none" for the staying layer, which ends the run after the
  // second derive.
  h.on("derive", std::vector{JsVal::ascii("array"), JsVal::ascii("none")});
  Played p = play("unmerge", unmerge_input("k2", R"([{"consumed_lineage_id":"P"},{"consumed_lineage_id":"O"}])"), h);
  EXPECT_EQ(p.kinds(), "read root-real dest-real derive derive");
  EXPECT_EQ(show(p.end), R"({"end":"failed","why":"legacy"})");
}

TEST(Unmerge, LayerDerivedFromAnOlderMerge) {
  // No layers on the tip: the first foreign prior lineage among the nodes is the layer.
  Host h = good_host();
  // The O nodes become the popped layer, so the run asks the same sequence as when the tip names
  // the layer.
  Played p = play("unmerge", J(R"({"tip":{"id":"k2"}})"), h);
  EXPECT_EQ(p.kinds(), kThreePopped);
  EXPECT_EQ(show(p.end), R"({"end":"unmerged","popped":"O","poppedTip":"o3","remaining":0})");
}

TEST(Unmerge, EveryAnswerToEveryAsk) {
  // Each of the twelve ask kinds gets each of these twelve answers, one pair per run, for 144
  // runs. Every run must end as unmerged, failed or threw, with no harness error.
  const JsVal odd[] = {JsVal(), JsVal::null(), JsVal::boolean(true), JsVal::boolean(false), JsVal::number(0),
                       JsVal::number(1), JsVal::ascii(""), JsVal::ascii("error"), JsVal::ascii("array"),
                       J("[]"), J("{}"), J(R"({"lineage":"K","nodes":5})")};
  const char* asks[] = {"read", "root-real", "dest-real", "derive", "arch-dir", "target-link", "copy",
                        "name", "stamp", "history", "unlink", "drop-dir"};
  for (const char* kind : asks)
    for (const JsVal& answer : odd) {
      Host h = good_host();
      h.on(kind, answer);
      Played p = play("unmerge", unmerge_input(), h);
      EXPECT_TRUE(p.error.empty()) << kind << " " << show(answer) << " " << p.error;
      const JsVal& end = get(p.end, "end");
      EXPECT_TRUE(is_string_eq(end, "unmerged") || is_string_eq(end, "failed") || is_string_eq(end, "threw"))
          << kind << " " << show(answer);
    }
}

}  // namespace
}  // namespace morvid
