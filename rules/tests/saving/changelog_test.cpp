/*
 * Tests the change-log rules that compare an old and a new list of procedure steps. They cover the
 * one-line revision sentence, the multi-line anchor text, structural summaries with title and
 * overview clauses, divergence from a parent, version bumping and the step readers. Fixtures are
 * written as JSON text by step_json and steps and passed through call or run, so every rule reads
 * its input the way a host passes it. text unwraps a String result, or turns a refusal into a
 * "skip:" or "error:" prefix followed by its code. Some tests call lower-level routines directly
 * (norm, step_of, orig_text, diff_steps, build_change_set) and check them against plain
 * compositions or a reference scan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "saving/changelog.hpp"
#include "value/js.hpp"
#include "morvid/rules/call.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;
using testing::U;

using testing::run;

// The sentence of a rule whose result is a String, unquoted for readable expectations.
std::string text(std::string_view name, std::vector<JsVal> args) {
  // Refusals are folded into the returned text so a test can expect them; a skip and an error with
  // the same code stay distinct through the prefix.
  Result<JsVal> r = call(name, std::move(args));
  if (!r.ok()) return (r.refusal().is_skip() ? "skip:" : "error:") + r.refusal().code();
  // A non-String result is shown instead of failing, so the mismatch message names what actually
  // came back.
  if (!r.value().is_string()) return "not a string: " + show(r.value());
  return to_utf8(r.value().as_string());
}

// A host step object as JSON text: it counts, carries an id (unless empty), its instruction as
// compared and as shown, optional notes and an optional number.
struct S {
  // An empty id makes step_json leave the key out, which the tests use for steps that can only be
  // matched by text.
  std::string id;
  // Written to both the compared key and the shown key, so in these fixtures the compared and
  // shown instructions never differ.
  std::string ins;
  // Empty means no note keys are written; a note goes to both its compared and its shown key.
  std::string notes = "";
  // NaN means "use the position": step_json then writes the 1-based position, e.g. the third step
  // in a list gets 3.
  double num = NAN;
};

// Converts to UTF-16 units and escapes through json_quote, so quotes and non-ASCII text survive
// inside the JSON literal.
std::string quote(const std::string& s) {
  std::string out;
  json_quote(from_utf8(s), out);
  return out;
}

JsVal step_json(const S& s, std::size_t pos) {
  // Every fixture step carries "o":true; the missing-numbers test shows that a step without it
  // counts as empty.
  std::string t = R"({"o":true)";
  if (!s.id.empty()) t += R"(,"id":)" + quote(s.id);
  t += R"(,"ins":)" + quote(s.ins) + R"(,"insC":)" + quote(s.ins);
  if (!s.notes.empty()) t += R"(,"not":)" + quote(s.notes) + R"(,"notC":)" + quote(s.notes);
  // pos is zero-based, so index 0 becomes number 1; an explicit num such as 2.5 overrides it.
  const double num = std::isnan(s.num) ? static_cast<double>(pos + 1) : s.num;
  t += R"(,"num":)" + num_to_string(num) + "}";
  return J(t);
}

// Default numbers come from list indices, so after an insert or erase the steps are renumbered:
// inserting at index 2 gives the new step number 3 and shifts the later ones up by one.
JsVal steps(const std::vector<S>& list) {
  Array a;
  for (std::size_t i = 0; i < list.size(); ++i) a.push_back(step_json(list[i], i));
  return JsVal::array(std::move(a));
}

// A five-step procedure used by the realistic cases.
const std::vector<S> kCentrifuge = {
    {"s1", "Put on gloves and goggles."},
    {"s2", "Open the lid of the centrifuge."},
    {"s3", "Load the tubes, balancing opposite positions."},
    {"s4", "Close the lid until it clicks."},
    {"s5", "Set the speed to 4000 rpm and press Start."},
};

struct Realistic {
  const char* what;
  std::vector<S> after;
  // Expected one-line summary from buildRevisionChangeText.
  const char* sentence;
  // Expected anchor text from renderChangeAnchorText; empty when nothing changed.
  const char* anchor;
};

TEST(Changelog, RealisticEditsGiveTheExactSentencesAndAnchorTexts) {
  std::vector<S> edited = kCentrifuge;
  // Keeps id s3 but changes the text and adds a note, so an edit is expected whose NEW line
  // carries the note in parentheses.
  edited[2] = {"s3", "Load the tubes in opposite positions.", "Check that every cap is closed."};
  std::vector<S> inserted = kCentrifuge;
  // New id s6 at index 2 is numbered 3 by its position and reported as an addition at step 3.
  inserted.insert(inserted.begin() + 2, S{"s6", "Check the rotor for cracks."});
  std::vector<S> removed = kCentrifuge;
  // Erasing s2 renumbers the later steps, but they keep their ids, so only one removal is
  // reported.
  removed.erase(removed.begin() + 1);
  std::vector<S> moved = kCentrifuge;
  // Rotating by 4 brings s5 to the front with every text unchanged, so only a reorder is expected.
  std::rotate(moved.begin(), moved.begin() + 4, moved.end());
  std::vector<S> replaced = kCentrifuge;
  // A new id at the same number 4 as the dropped s4, so the removal and the addition pair into a
  // replacement.
  replaced[3] = {"s7", "Lock the lid with the key."};
  std::vector<S> replaced_last = kCentrifuge;
  // A replacement at the final position reads as "the last step" in the sentence but as step 5 in
  // the anchor.
  replaced_last[4] = {"s8", "Press Start."};
  std::vector<S> two_edits_and_an_addition = kCentrifuge;
  two_edits_and_an_addition[0].ins = "Put on gloves, goggles and a lab coat.";
  two_edits_and_an_addition[4].ins = "Set the speed to 3500 rpm and press Start.";
  two_edits_and_an_addition.push_back({"s9", "Wait for the rotor to stop before opening."});
  std::vector<S> without_ids = kCentrifuge;  // an older version that kept no ids
  // With no ids, matching falls back to the compared text; erasing index 3 drops "Close the
  // lid...", reported under its old number 4.
  for (S& s : without_ids) s.id.clear();
  without_ids.erase(without_ids.begin() + 3);

  const Realistic cases[] = {
      {"a step edited", edited, "Edited step 3.",
       "EDITED step 3:\n  OLD: Load the tubes, balancing opposite positions.\n"
       "  NEW: Load the tubes in opposite positions. (note: Check that every cap is closed.)"},
      {"a step inserted", inserted, "Added a step (step 3).",
       "ADDED step 3: Check the rotor for cracks."},
      {"a step removed", removed, "Removed 1 step.",
       "REMOVED step 2: Open the lid of the centrifuge."},
      {"a step moved to the front", moved, "Reordered the steps.",
       "REORDERED the steps (no text changes)."},
      {"a step replaced in place", replaced, "Replaced step 4.",
       "REPLACED step 4:\n  OLD: Close the lid until it clicks.\n  NEW: Lock the lid with the "
       "key."},
      {"the last step replaced", replaced_last, "Replaced the last step.",
       "REPLACED step 5:\n  OLD: Set the speed to 4000 rpm and press Start.\n  NEW: Press Start."},
      {"two edits and an addition", two_edits_and_an_addition,
       "Edited step 1 and 5; added a step (step 6).",
       "EDITED step 1:\n  OLD: Put on gloves and goggles.\n  NEW: Put on gloves, goggles and a lab "
       "coat.\nEDITED step 5:\n  OLD: Set the speed to 4000 rpm and press Start.\n  NEW: Set the "
       "speed to 3500 rpm and press Start.\nADDED step 6: Wait for the rotor to stop before "
       "opening."},
      {"steps without ids matched by text", without_ids, "Removed 1 step.",
       "REMOVED step 4: Close the lid until it clicks."},
      {"nothing changed", kCentrifuge, "Revised the document.", ""},
  };
  for (const Realistic& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rules get the same pair, so the sentence and the anchor are checked against the same
    // change.
    EXPECT_EQ(text("buildRevisionChangeText", {steps(kCentrifuge), steps(c.after)}), c.sentence);
    EXPECT_EQ(text("renderChangeAnchorText", {steps(kCentrifuge), steps(c.after)}), c.anchor);
  }
}

TEST(Changelog, StructuralTextAddsTitleAndOverviewClauses) {
  std::vector<S> after = kCentrifuge;
  after[0].ins = "Put on gloves, goggles and a lab coat.";
  after.push_back({"s9", "Log the run in the book."});
  // Surrounding whitespace on a title is ignored (see the title cases below), so this counts as a
  // rename only because the words differ.
  const JsVal opts = J(R"({"oldTitle":"Centrifuge","newTitle":"  Running the centrifuge ",
                          "oldOverview":"Old text","newOverview":"New text"})");
  // Clause order: title first, then the step clauses, then the overview, joined by semicolons with
  // only the first clause capitalised.
  EXPECT_EQ(text("describeStructuralChange", {steps(kCentrifuge), steps(after), opts}),
            "Renamed the document; edited step 1; added a step (step 6); updated the overview.");
  // The stats match the sentence: one added, one edited, four unchanged, five old and six new
  // steps.
  EXPECT_EQ(
      run("generateStructuralChangelog", {steps(kCentrifuge), steps(after), opts}),
      R"({"change":"Renamed the document; edited step 1; added a step (step 6); updated the )"
      R"(overview.","stats":{"added":1,"edited":1,"deleted":0,"reordered":false,)"
      R"("unchanged":4,"oldCount":5,"newCount":6,"titleChanged":true,"overviewChanged":true}})");

  struct Opt {
    const char* opts;
    const char* want;
  } title_cases[] = {
      {R"({})", "Updated the document."},
      {R"({"newTitle":"T"})", "Renamed the document."},  // an absent old title counts as empty
      {R"({"oldTitle":"T","newTitle":"  T\n"})", "Updated the document."},
      {R"({"oldTitle":"T","newTitle":"   "})", "Updated the document."},
      {R"({"oldTitle":"T","newTitle":7})", "Updated the document."},  // not a String: absent
      {R"({"oldTitle":7,"newTitle":"7"})", "Renamed the document."},
      {R"({"oldOverview":"a","newOverview":"b","newTitle":"x"})",
       "Renamed the document; updated the overview."},
      {R"("not an object")", "Updated the document."},
  };
  // The step lists are identical, so the options alone decide between "Renamed" and "Updated the
  // document."; a blank new title, a non-String title or options that are not an object give no
  // rename.
  for (const Opt& c : title_cases)
    EXPECT_EQ(text("describeStructuralChange", {steps(kCentrifuge), steps(kCentrifuge), J(c.opts)}),
              c.want)
        << c.opts;
}

TEST(Changelog, ClauseEdgeCases) {
  struct Case {
    const char* what;
    std::vector<S> before, after;
    const char* want;
  } cases[] = {
      {"b edited keeping its id",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}},
       {{"a", "A"}, {"b", "B2"}, {"c", "C"}},
       "Edited step 2."},
      {"replaced at the same place",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "A"}, {"x", "X"}, {"c", "C"}, {"d", "D"}},
       "Replaced step 2."},
      {"removed 2 and added 5 are too far apart",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "A"}, {"c", "C"}, {"d", "D"}, {"e", "E", "", 5}},
       "Added a step (step 5); removed 1 step."},
      {"five edited steps",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}},
       {{"a", "a1"}, {"b", "b1"}, {"c", "c1"}, {"d", "d1"}, {"e", "e1"}},
       "Edited 5 steps."},
      {"edited steps numbered 4, 1, 4",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}},
       {{"a", "a1", "", 4}, {"b", "b1", "", 1}, {"c", "c1", "", 4}},
       "Edited step 1 and 4."},
      {"three edited",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "a1"}, {"b", "B"}, {"c", "c1"}, {"d", "d1"}},
       "Edited step 1, 3 and 4."},
      {"fractional numbers",
       {{"a", "A"}, {"b", "B"}},
       {{"a", "A"}, {"n", "N", "", 2.5}, {"b", "B", "", 3}},
       "Added a step (step 2.5)."},
      {"several added and removed",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}},
       {{"a", "A"}, {"x", "X", "", 10}, {"y", "Y", "", 11}, {"z", "Z", "", 20}},
       "Added 3 steps; removed 2 steps."},
      {"two replacements",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}},
       {{"x", "X"}, {"b", "B"}, {"y", "Y"}},
       "Replaced 2 steps."},
      {"text change without ids: removed and added, paired",
       {{"", "A"}, {"", "B"}},
       {{"", "A"}, {"", "B changed"}},
       "Replaced the last step."},
      {"case and spacing do not count as a change",
       {{"a", "Open  the VALVE"}},
       {{"b", " open the valve\t"}},
       "Revised the document."},
      {"both lists empty", {}, {}, "Revised the document."},
      {"all steps removed", {{"a", "A"}, {"b", "B"}}, {}, "Removed 2 steps."},
      {"swap and edit",
       {{"a", "A"}, {"b", "B"}},
       {{"b", "B2"}, {"a", "A"}},
       "Edited step 1; reordered the steps."},
  };
  // Replacements pair numbers at most 1 apart, so removed 2 and added 5 stay separate. Edited
  // numbers are sorted and deduplicated (4, 1, 4 reads "step 1 and 4"), three edits are listed and
  // five are counted. Text matching ignores case and spacing, and identical lists give "Revised
  // the document.".
  for (const Case& c : cases)
    EXPECT_EQ(text("buildRevisionChangeText", {steps(c.before), steps(c.after)}), c.want) << c.what;
}

TEST(Changelog, MissingNumbersTakeThePositionAndStepsThatDoNotCountAreEmpty) {
  // "num" absent, of another type or not finite: position + 1.
  const char* olds = R"([{"o":true,"id":"a","ins":"A"},{"o":true,"id":"b","ins":"B"}])";
  // A number given as a String, including the Strings "Infinity" and "NaN", is not a number, so
  // these steps take positions 2, 3 and 4.
  const char* news =
      R"([{"o":true,"id":"a","ins":"A"},{"o":true,"id":"b","ins":"B2","num":"7"},)"
      R"({"o":true,"id":"c","ins":"C","num":"Infinity"},{"o":true,"id":"d","ins":"D","num":"NaN"}])";
  // Old and new b share an id, so b is an edit at step 2; c and d have no old match and are added.
  EXPECT_EQ(text("buildRevisionChangeText", {J(olds), J(news)}), "Edited step 2; added 2 steps.");
  // A step without "o" true has no id and no text: it pairs with any other such step.
  const char* ghost_old = R"([{"id":"a","ins":"A"},{"o":1,"id":"b","ins":"B"}])";
  // Here "o" is missing, 1, false or "yes"; none of these is the literal true, so all four steps
  // count as empty and pair off with no change.
  const char* ghost_new = R"([{"o":false,"id":"q","ins":"Q"},{"o":"yes","ins":"Z"}])";
  EXPECT_EQ(text("buildRevisionChangeText", {J(ghost_old), J(ghost_new)}), "Revised the document.");
}

TEST(Changelog, ComparisonTextIsCollapsedTrimmedAndLowerCased) {
  // The one-pass normalisation against the plain composition of the text routines.
  const char16_t pool[] = {u'a',   u'Z',   u'Q',   u'q',   u'0',   u' ',   u'\t',  u'\n',  u'\r',
                           u'\v',  0x00A0, 0x3000, 0xFEFF, 0x2028, 0x0085, 0x200B, 0x0001, 0x03A3,
                           0x03A3, 0x0391, 0x0130, 0xD800, 0xDC00, u'.',   u'\''};
  // A fixed seed makes all 4000 rounds reproducible, and a failing round prints its number.
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    Step s;
    s.counts = true;
    // Each of the three texts gets 0 to 8 units drawn from the pool, with repeats allowed.
    for (Units* t : {&s.ins, &s.notes, &s.cap})
      for (auto k = rng() % 9; k > 0; --k) t->push_back(pool[rng() % std::size(pool)]);
    // The reference joins instruction, notes and caption with newlines, so norm must treat the
    // three fields as one whitespace-separated text.
    const Units joined = s.ins + u"\n" + s.notes + u"\n" + s.cap;
    const Units collapsed = collapse_ws(joined);
    ASSERT_EQ(norm(s, 0).text, to_lower(trim(collapsed))) << round;
  }
  const char* olds = R"([{"o":true,"id":"a","ins":"\u039f\u0394\u039f\u03a3\u00a0CHECK"}])";
  const char* news = R"([{"o":true,"id":"b","ins":" \u03bf\u03b4\u03bf\u03c2 check\u3000"}])";
  // Capitals against their lower-case forms, with different kinds of space around the words, must
  // compare equal, so two steps with different ids still give the no-change sentence.
  EXPECT_EQ(text("buildRevisionChangeText", {J(olds), J(news)}), "Revised the document.");
}

TEST(Changelog, StepListsAreReadThroughJsonAndRefusedWhenMalformed) {
  const std::string list = R"([{"o":true,"id":"a","ins":"A"}])";
  // A step list may also arrive as a String of JSON text, which is parsed before the steps are
  // read.
  EXPECT_EQ(text("buildRevisionChangeText", {JsVal::ascii(list), JsVal::ascii("[]")}),
            "Removed 1 step.");
  struct Case {
    std::vector<JsVal> args;
    const char* want;
  } cases[] = {
      {{JsVal::ascii("["), J("[]")}, "error:bad-json"},
      {{J("[]"), JsVal::ascii("[1,]")}, "error:bad-json"},
      {{J("{}"), J("[]")}, "error:bad-steps"},
      {{JsVal(), J("[]")}, "error:bad-steps"},
      {{J("[]")}, "error:bad-steps"},
      {{JsVal::ascii("\"[]\""), J("[]")}, "error:bad-steps"},
      {{J("[[]]"), J("[]")}, "error:bad-step"},
      {{J("[{}, null]"), J("[]")}, "error:bad-step"},
      {{J(R"([{},"x"])"), J("[]")}, "error:bad-step"},
      {{J("[]"), J("[1]")}, "error:bad-step"},
      {{J("[]"), JsVal::ascii(std::string(70, '[') + std::string(70, ']'))}, "skip:json-too-deep"},
  };
  // All five rules that take step lists refuse alike: unparsable text is bad-json; a missing list,
  // a non-list, or a String that parses only to another String is bad-steps; a non-object entry is
  // bad-step; nesting too deep is a skip, not an error.
  for (const char* rule :
       {"buildRevisionChangeText", "renderChangeAnchorText", "hasDivergedFromParent",
        "describeStructuralChange", "generateStructuralChangelog"})
    for (const Case& c : cases) EXPECT_EQ(run(rule, c.args), c.want) << rule << " " << c.want;
  // The first argument is read first.
  EXPECT_EQ(run("buildRevisionChangeText", {J("7"), J("[1]")}), "error:bad-steps");
}

TEST(Changelog, KeysOfTheWrongTypeCountAsAbsent) {
  // Every text key holding every other type: the step reads as if the key were missing.
  const char* kinds[] = {"null", "true", "1", "[]", "{}", "[\"x\"]", "{\"a\":\"b\"}"};
  for (const char* k : kinds) {
    // The same wrong-typed value goes into every key at once, including num and img.
    std::string wrong = std::string(R"({"o":true,"id":)") + k + R"(,"ins":)" + k + R"(,"not":)" +
                        k + R"(,"cap":)" + k + R"(,"insC":)" + k + R"(,"notC":)" + k +
                        R"(,"num":)" + k + R"(,"img":)" + k + "}";
    Result<Step> s = step_of(J(wrong));
    ASSERT_TRUE(s.ok()) << wrong;
    EXPECT_TRUE(s.value().counts);
    EXPECT_TRUE(s.value().id.empty() && s.value().ins.empty() && s.value().notes.empty() &&
                s.value().cap.empty() && s.value().ins_shown.empty() &&
                s.value().notes_shown.empty());
    // Of these kinds, only the number literal 1 is accepted for num.
    EXPECT_EQ(s.value().num.has_value(), std::string(k) == "1") << k;
    const bool img = std::string(k) == "true";  // the one right type for "img"
    EXPECT_EQ(s.value().img, img) << k;
    // stepHasRealContent reads the step the same way: with every text key absent, only a true img
    // gives content.
    EXPECT_EQ(run("stepHasRealContent", {J(wrong)}), img ? "true" : "false") << k;
  }
  EXPECT_EQ(run("stepHasRealContent", {J(R"({"o":true,"img":true})")}), "true");
  // A caption with spaces around it still has content after trimming, and the step may arrive as
  // JSON text.
  EXPECT_EQ(run("stepHasRealContent", {JsVal::ascii(R"({"o":true,"cap":" x "})")}), "true");
  // Whitespace only, including a non-ASCII space, is no content.
  EXPECT_EQ(run("stepHasRealContent", {J(R"({"o":true,"ins":" \u3000\n"})")}), "false");
  // Without "o" true, even an image does not count.
  EXPECT_EQ(run("stepHasRealContent", {J(R"({"ins":"x","img":true})")}), "false");
  EXPECT_EQ(run("stepHasRealContent", {J("[]")}), "error:bad-step");
  EXPECT_EQ(run("stepHasRealContent", {JsVal::ascii("{")}), "error:bad-json");
  // With no argument this rule refuses with bad-step, where the step-list rules give bad-steps.
  EXPECT_EQ(run("stepHasRealContent", {}), "error:bad-step");
}

TEST(Changelog, ShownTextIsCollapsedTrimmedAndCut) {
  const std::string long_ins(700, 'x');
  std::vector<Step> olds(1), news;
  olds[0].counts = true;
  olds[0].ins = u"gone";
  // The shown instruction is trimmed and cut to 600 units, and a blank shown note adds no note
  // part.
  olds[0].ins_shown = U("  " + long_ins + "  ");
  olds[0].notes_shown = u"   ";
  EXPECT_EQ(to_utf8(orig_text(olds, 0)), std::string(600, 'x'));
  olds[0].ins_shown = u" a \t\n b ";
  olds[0].notes_shown = U(" n " + std::string(500, 'y'));
  // A note shortens the cut: " n " plus 500 'y' trims to "n " plus the y's, and "n " plus 398 'y'
  // is 400 units, so the note is cut to 400.
  EXPECT_EQ(to_utf8(orig_text(olds, 0)), "a b (note: n " + std::string(398, 'y') + ")");
  // An index past the end gives empty text instead of a refusal.
  EXPECT_EQ(to_utf8(orig_text(olds, 1)), "");
  // news is empty, so the single old step is reported as removed, with the same shown text
  // orig_text gives.
  EXPECT_EQ(to_utf8(render_change_anchor_text(olds, news)),
            "REMOVED step 1: a b (note: n " + std::string(398, 'y') + ")");
}

TEST(Changelog, DivergenceFromParent) {
  const JsVal parent = steps(kCentrifuge);
  std::vector<S> edited = kCentrifuge;
  edited[1].ins = "Open the lid.";
  std::vector<S> moved = kCentrifuge;
  std::swap(moved[0], moved[1]);
  struct Case {
    JsVal steps;
    bool want;
  } cases[] = {
      {parent, false},
      {steps(edited), true},
      {steps(moved), true},
      {steps({kCentrifuge[0]}), true},
      {J("[]"), false},
      {J(R"([{"o":true,"ins":"  "},{"o":false,"ins":"x","img":true}])"), false},
      {J(R"([{"o":true,"img":true}])"), true},
  };
  // An edit, a swap or a dropped step diverges; an empty list does not, nor does a list whose
  // steps are all empty (a blank instruction, or an image on a step without "o" true). A counted
  // image-only step does diverge.
  for (const Case& c : cases)
    EXPECT_EQ(run("hasDivergedFromParent", {parent, c.steps}), c.want ? "true" : "false")
        << show(c.steps);
}

TEST(Changelog, BumpVersion) {
  struct Case {
    JsVal current;
    JsVal kind;
    const char* want;
  } cases[] = {
      {J(R"("1.9")"), J(R"("incremental")"), R"("1.10")"},
      {J("3"), J(R"("replacement")"), R"("2.0")"},
      {J(R"("2.3")"), J(R"("replacement")"), R"("3.0")"},
      {J(R"("2.3")"), J("null"), R"("2.4")"},
      {J(R"("")"), JsVal(), R"("1.1")"},
      {J(R"("draft")"), J(R"("revert")"), R"("1.1")"},
      {J(R"(" \u00a0\t 4.07beta")"), JsVal(), R"("4.8")"},
      {J(R"("4.")"), JsVal(), R"("1.1")"},
      {J(R"(".4")"), JsVal(), R"("1.1")"},
      {J(R"("v1.2")"), JsVal(), R"("1.1")"},
      {J(R"("\u0661.\u0662")"), JsVal(), R"("1.1")"},  // Arabic-Indic digits are not digits
      {J("1.5"), JsVal(), R"("1.6")"},
      {J("1e21"), JsVal(), R"("1.1")"},
      {J("true"), JsVal(), R"("1.1")"},
      {JsVal(), J(R"("replacement")"), R"("2.0")"},
      {J("null"), J(R"("Replacement")"), R"("1.1")"},
      {J(R"("99999999999999999999.5")"), J(R"("replacement")"), R"("100000000000000000000.0")"},
      {J(R"("1.99999999999999999999")"), JsVal(), R"("1.100000000000000000000")"},
      {JsVal::ascii(std::string(400, '9') + ".1"), JsVal(), R"("Infinity.2")"},
      {J("[]"), JsVal(), "skip:version-object"},
      {J(R"({"version":"1.0"})"), JsVal(), "skip:version-object"},
  };
  // An absent or non-replacement kind raises the minor part as an integer (1.9 to 1.10; 4.07beta
  // with leading spaces to 4.8); "replacement", matched case-sensitively, raises the major part
  // and resets the minor to 0. Text without digits, a dot and digits, other digit scripts, or a
  // number without a fraction counts as 1.0, so it gives 1.1 or 2.0. Huge parts lose precision or
  // reach Infinity; arrays and objects are skipped.
  for (const Case& c : cases)
    EXPECT_EQ(run("bumpVersion", {c.current, c.kind}), c.want) << show(c.current);
}

// The pairing of removed and added steps exactly as described: a scan of all untaken added steps
// per removed step. The fast pairing must agree with it on every input.
ChangeSet naive_change_set(const StepDiff& d) {
  ChangeSet c;
  // Sorts indices by step number; stable_sort keeps list order among equal numbers, which decides
  // which removed step chooses first.
  auto sorted = [](std::vector<std::size_t> idx, const std::vector<NormStep>& s) {
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t x, std::size_t y) { return s[x].number < s[y].number; });
    return idx;
  };
  const auto removed = sorted(d.removed, d.olds);
  const auto added = sorted(d.added, d.news);
  std::vector<bool> taken(added.size());
  for (std::size_t r : removed) {
    // added.size() marks "no candidate found".
    std::size_t best = added.size();
    double best_d = INFINITY;
    for (std::size_t k = 0; k < added.size(); ++k) {
      if (taken[k]) continue;
      const double dist = std::fabs(d.news[added[k]].number - d.olds[r].number);
      // Strict less-than keeps the first untaken added step in sorted order on a tie, e.g. removed
      // 2 against added 1 and 3 takes 1.
      if (dist < best_d) {
        best_d = dist;
        best = k;
      }
    }
    // A pair needs a distance of at most 1: removed 2 pairs with added 3, but against added 5 the
    // distance is 3, so both stay separate.
    if (best < added.size() && best_d <= 1) {
      taken[best] = true;
      c.replaced.emplace_back(r, added[best]);
    } else {
      c.removed.push_back(r);
    }
  }
  // Unpaired additions come out in number order, not list order.
  for (std::size_t k = 0; k < added.size(); ++k)
    if (!taken[k]) c.added.push_back(added[k]);
  return c;
}

TEST(Changelog, FastPairingAgreesWithTheScanOnSeededLists) {
  std::mt19937 rng(20240301);
  // The pools add duplicate numbers, fractions, signed zero and extreme magnitudes to stress ties
  // and the distance arithmetic.
  const double pools[][8] = {
      {1, 2, 3, 4, 5, 6, 7, 8},
      {1, 1, 1, 2, 2, 3.5, 3, 0.5},
      {0, -0.0, 0.25, 0.75, 1.5, -1, 2.5, 1e300},
      {1e300, -1e300, 1, 2, 1e16, 1e16 + 2, 3e-300, -5},
  };
  for (int round = 0; round < 3000; ++round) {
    const auto& pool = pools[round % 4];
    auto make = [&](std::size_t n, char prefix) {
      std::vector<Step> list(n);
      for (std::size_t i = 0; i < n; ++i) {
        list[i].counts = true;
        // Ids are unique within one list, and the prefix keeps the two lists apart unless an id is
        // copied below.
        list[i].id = Units(1, static_cast<char16_t>(prefix)) + num_to_units(static_cast<double>(i));
        list[i].ins = num_to_units(static_cast<double>(rng() % 6));
        // About one step in four gets no num and so takes its position.
        if (rng() % 4) list[i].num = pool[rng() % 8];
      }
      return list;
    };
    const std::vector<Step> a = make(rng() % 12, 'a');
    std::vector<Step> b = make(rng() % 12, 'b');
    for (std::size_t i = 0; i < b.size() && i < a.size(); ++i)
      if (rng() % 3 == 0) b[i].id = a[rng() % a.size()].id;
    const StepDiff d = diff_steps(a, b);
    const ChangeSet fast = build_change_set(d);
    const ChangeSet slow = naive_change_set(d);
    // The fast and the slow pairing must agree on the pairs and on their order, not just on the
    // counts.
    ASSERT_EQ(fast.replaced, slow.replaced) << round;
    ASSERT_EQ(fast.removed, slow.removed) << round;
    ASSERT_EQ(fast.added, slow.added) << round;
  }
}

TEST(Changelog, DuplicateIdsMatchTheFirstOccurrenceInTheNewList) {
  const char* olds = R"([{"o":true,"id":"a","ins":"A"},{"o":true,"id":"a","ins":"B"}])";
  const char* news = R"([{"o":true,"id":"a","ins":"B"},{"o":true,"id":"a","ins":"A"}])";
  // Old a(A) takes new #1 by id (edited); old a(B) then finds new #2 neither by id nor by text.
  EXPECT_EQ(text("buildRevisionChangeText", {J(olds), J(news)}),
            "Replaced the last step; edited step 1.");
  // The replacement counts as one added and one deleted besides the edit, and no step is left
  // unchanged.
  EXPECT_EQ(run("generateStructuralChangelog", {J(olds), J(news)}),
            R"({"change":"Replaced the last step; edited step 1.","stats":{"added":1,"edited":1,)"
            R"("deleted":1,"reordered":false,"unchanged":0,"oldCount":2,"newCount":2,)"
            R"("titleChanged":false,"overviewChanged":false}})");
}

TEST(Changelog, FiveThousandStepDocuments) {
  Array a, b;
  for (int i = 0; i < 5000; ++i) {
    const std::string id = "step-" + std::to_string(i);
    std::string s = R"({"o":true,"id":")" + id + R"(","ins":"Do thing )" + std::to_string(i) +
                    R"(","num":)" + std::to_string(i + 1) + "}";
    a.push_back(J(s));
    // i % 1000 == 7 drops 5 of the 5000 steps.
    if (i % 1000 == 7) continue;  // removed
    // i % 500 == 3 rewrites 10 steps under the same id and number, so they read as edits.
    if (i % 500 == 3) {
      s = R"({"o":true,"id":")" + id + R"(","ins":"Do thing differently )" + std::to_string(i) +
          R"(","num":)" + std::to_string(i + 1) + "}";
    }
    b.push_back(J(s));
  }
  EXPECT_EQ(text("buildRevisionChangeText", {JsVal::array(a), JsVal::array(b)}),
            "Edited 10 steps; removed 5 steps.");
  // Everything replaced: every removed step pairs with the added step at its number.
  Array c;
  // All ids are new, so every old step is removed and every new one added at an equal number,
  // distance 0, and all 5000 pair as replacements.
  for (int i = 0; i < 5000; ++i)
    c.push_back(J(R"({"o":true,"id":"n)" + std::to_string(i) + R"(","ins":"New )" +
                  std::to_string(i) + R"(","num":)" + std::to_string(i + 1) + "}"));
  EXPECT_EQ(text("buildRevisionChangeText", {JsVal::array(a), JsVal::array(c)}),
            "Replaced 5000 steps.");
  // The whole list reversed: nothing but the order changed.
  Array r(a.rbegin(), a.rend());
  // Reversed steps keep their ids, texts and explicit numbers, so only the order differs.
  EXPECT_EQ(text("buildRevisionChangeText", {JsVal::array(a), JsVal::array(r)}),
            "Reordered the steps.");
}

TEST(TitleOptions, TextsOnly) {
  // A text is kept only when it is a String: 3 leaves the new title absent, while an empty String
  // stays present as empty.
  TitleOpts o = title_opts(J(R"({"oldTitle":"a","newTitle":3,"newOverview":""})"));
  EXPECT_EQ(o.old_title, Units(u"a"));
  EXPECT_FALSE(o.new_title);
  EXPECT_FALSE(o.old_overview);
  EXPECT_EQ(o.new_overview, Units());
}

}  // namespace
}  // namespace morvid
