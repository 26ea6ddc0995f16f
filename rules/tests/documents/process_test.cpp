/*
 * Tests the process-document reader `parse_process` and the schema and file-name rules reached
 * through the `run` dispatcher. Each accepted read gives a result with a normalised "value" view
 * and a "written" field. That field holds either the pretty text to store or a read-only code
 * object. The helpers read, doc, steps_view and written_doc build document texts and pull these
 * parts apart. The tests cover refusals, defaults for missing or malformed fields, unsupported
 * steps, marker keys, extra keys and their order, history, newer schemas and the size limits that
 * make a document read-only. A seeded round trip through DocGen checks that written text reads
 * back to the same view and the same text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "morvid/rules/call.hpp"
#include "morvid/rules/json.hpp"
#include "documents/process.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;
using testing::U;

using testing::run;

// The parsed result of a document text; fails the test on a refusal or { threw: true }.
JsVal read(std::string_view text) {
  Result<JsVal> r = parse_process(U(text));
  EXPECT_TRUE(r.ok()) << text;
  // On a refusal the test has already failed; an empty JsVal lets the caller go on inspecting
  // without a value.
  if (!r.ok()) return JsVal();
  // An accepted document still carries "threw"; only "false" means it was read, since refused
  // texts come back as {"threw":true}.
  EXPECT_EQ(show(get(r.value(), "threw")), "false") << text;
  return std::move(r).value();
}

// For example doc("[]", R"("x":1)") gives
// {"schema":"morvid.process/3","id":"p1","steps":[],"x":1}; the default schema is the current
// version 3.
std::string doc(std::string_view steps, std::string_view more = "",
                std::string_view schema = "morvid.process/3") {
  std::string out = R"({"schema":")" + std::string(schema) + R"(","id":"p1","steps":)";
  out += steps;
  if (!more.empty()) out += "," + std::string(more);
  return out + "}";
}

std::string steps_view(std::string_view text) {
  return show(get(get(read(text), "value"), "steps"));
}

// Parses the stored text so tests can see keys that the view drops. A read-only result has an
// object in "written", so this fails the test and returns an empty value.
JsVal written_doc(const JsVal& result) {
  const JsVal& w = get(result, "written");
  EXPECT_TRUE(w.is_string()) << show(w);
  if (!w.is_string()) return JsVal();
  // Assumes the written text is valid JSON; a parse failure here would throw rather than report.
  return parse_json(w.as_string()).value();
}

// File names must end in exactly ".mdproc", case-sensitive and with nothing after it. A bare
// ".mdproc" counts, and a non-string argument is never a process file.
TEST(ProcessFile, NamesAndSchemaVersions) {
  EXPECT_EQ(run("isProcessFile", {JsVal::ascii("a.mdproc")}), "true");
  EXPECT_EQ(run("isProcessFile", {JsVal::ascii(".mdproc")}), "true");
  EXPECT_EQ(run("isProcessFile", {JsVal::ascii("a.MDPROC")}), "false");
  EXPECT_EQ(run("isProcessFile", {JsVal::ascii("a.mdproc ")}), "false");
  EXPECT_EQ(run("isProcessFile", {J("{}")}), "false");
  // Each row gives a schema string, the expected processSchemaVersion output and the expected
  // isNewerProcessSchema output.
  struct Case {
    const char* schema;
    const char* version;
    const char* newer;
  } cases[] = {
      {"morvid.process/3", "3", "false"},          {"morvid.process/4", "4", "true"},
      {"morvid.process/004", "4", "true"},         {"morvid.process/0000004", "NaN", "false"},
      {"morvid.process/999999", "999999", "true"}, {"morvid.process/", "NaN", "false"},
      {"morvid.process/3 ", "NaN", "false"},       {"morvid.process/+3", "NaN", "false"},
      {"Morvid.process/3", "NaN", "false"},        {"morvid.process/\xd9\xa3", "NaN", "false"},
  };
  // "004" reads as 4 but "0000004" is NaN, and a trailing space, a plus sign, a capital letter or
  // a non-ASCII suffix all give NaN. Only versions above 3 count as newer, and NaN never does.
  for (const Case& c : cases) {
    EXPECT_EQ(run("processSchemaVersion", {JsVal::string(U(c.schema))}), c.version) << c.schema;
    EXPECT_EQ(run("isNewerProcessSchema", {JsVal::string(U(c.schema))}), c.newer) << c.schema;
  }
  // The argument must be the schema string itself; an object holding a schema is not looked into.
  EXPECT_EQ(run("processSchemaVersion", {J(R"({"schema":"morvid.process/4"})")}), "NaN");
  EXPECT_EQ(run("isNewerProcessSchema", {J(R"({"schema":"morvid.process/4"})")}), "false");
  EXPECT_EQ(run("processSchemaVersion", {}), "NaN");
}

// Each text is refused as a thrown read: not JSON, trailing text, not an object, a missing,
// non-string or foreign schema, a missing id, or an id that is refused ("con", "a b", a number).
TEST(ProcessFile, WhatIsNotADocument) {
  for (const char* text :
       {"", "nope", "{} x", "[]", "3", R"({"id":"p1"})", R"({"schema":"other/3","id":"p1"})",
        R"({"schema":3,"id":"p1"})", R"({"schema":"morvid.process/3"})",
        R"({"schema":"morvid.process/3","id":"con"})",
        R"({"schema":"morvid.process/3","id":"a b"})", R"({"schema":"morvid.process/3","id":5})"}) {
    EXPECT_EQ(run("parseProcess", {JsVal::string(U(text))}), R"({"threw":true})") << text;
  }
  // "morvid.process/" with anything after it is a process document, of no particular version.
  EXPECT_EQ(show(get(read(R"({"schema":"morvid.process/x","id":"p1"})"), "threw")), "false");
  // A non-string argument is skipped, not thrown.
  EXPECT_EQ(run("parseProcess", {J("{}")}), "skip:not-a-string");
  // Seventy levels of nesting are over the depth limit.
  EXPECT_EQ(run("parseProcess", {JsVal::string(U(std::string(70, '[') + std::string(70, ']')))}),
            "skip:json-too-deep");
  // An array of 200,001 zeros is over the size limit.
  std::string big = "[";
  for (int i = 0; i < 200001; ++i) big += i ? ",0" : "0";
  EXPECT_EQ(run("parseProcess", {JsVal::string(U(big + "]"))}), "skip:json-too-large");
}

TEST(ProcessFile, ReadsAndWritesAPlainDocument) {
  const std::string text = R"({"schema":"morvid.process/3","id":"p1","title":"T",
    "intro":{"heading":"H","body":""},"department":"Ops",
    "steps":[{"type":"sop","ref_lineage_id":"L1","title_snapshot":"A","version_snapshot":"1.0",
              "added_at":"t"}],
    "created_at":"c","updated_at":"u","author":"me",
    "history":[{"at":"t","author":"me","kind":"created","changes":["a"]}]})";
  // A document with every known field filled is viewed unchanged, keys in their stored order.
  const JsVal r = read(text);
  EXPECT_EQ(
      show(get(r, "value")),
      R"({"schema":"morvid.process/3","id":"p1","title":"T","intro":{"heading":"H","body":""},)"
      R"("department":"Ops","steps":[{"type":"sop","ref_lineage_id":"L1","title_snapshot":"A",)"
      R"("version_snapshot":"1.0","added_at":"t"}],"created_at":"c","updated_at":"u",)"
      R"("author":"me","history":[{"at":"t","author":"me","kind":"created","changes":["a"]}]})");
  // The written text is pretty-printed with a two-space indent and ends in a newline. The first 34
  // characters are the opening brace line and the schema line.
  const std::string written = to_utf8(get(r, "written").as_string());
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(written.substr(0, 34), "{\n  \"schema\": \"morvid.process/3\",\n");
  // Reading the written text again changes nothing.
  const JsVal again = read(written);
  EXPECT_EQ(get(again, "value"), get(r, "value"));
  EXPECT_EQ(get(again, "written"), get(r, "written"));
}

TEST(ProcessFile, MissingFieldsNormalise) {
  // Missing strings become "", a missing intro becomes null and missing arrays become [].
  EXPECT_EQ(show(get(read(R"({"schema":"morvid.process/3","id":"p1"})"), "value")),
            R"({"schema":"morvid.process/3","id":"p1","title":"","intro":null,"department":"",)"
            R"("steps":[],"created_at":"","updated_at":"","author":"","history":[]})");
  // A step without a type is read as "sop", and its missing fields are filled with null or "".
  EXPECT_EQ(steps_view(doc(R"([{"title_snapshot":"A"}])")),
            R"([{"type":"sop","ref_lineage_id":null,"title_snapshot":"A","version_snapshot":"",)"
            R"("added_at":""}])");
  // A ref_lineage_id of "a b" is refused as null, and a numeric title_snapshot becomes "".
  EXPECT_EQ(steps_view(doc(R"([{"type":"sop","ref_lineage_id":"a b","title_snapshot":5}])")),
            R"([{"type":"sop","ref_lineage_id":null,"title_snapshot":"","version_snapshot":"",)"
            R"("added_at":""}])");
  // An object in place of the steps array gives no steps, even when its keys look like indexes.
  EXPECT_EQ(steps_view(doc(R"({"0":1})")), "[]");
  // Intro: empty without other keys is Null; an extra key keeps it.
  EXPECT_EQ(
      show(get(get(read(doc("[]", R"("intro":{"heading":"","body":""})")), "value"), "intro")),
      "null");
  // An intro that is not an object is null.
  EXPECT_EQ(show(get(get(read(doc("[]", R"("intro":"hi")")), "value"), "intro")), "null");
  // An intro with an extra key "x" stays an object in the view, with body 3 read as "". The
  // written text keeps "x" after the normalised fields.
  const JsVal kept = read(doc("[]", R"("intro":{"body":3,"x":1})"));
  EXPECT_EQ(show(get(get(kept, "value"), "intro")), R"({"heading":"","body":""})");
  EXPECT_EQ(show(get(written_doc(kept), "intro")), R"({"heading":"","body":"","x":1})");
}

TEST(ProcessFile, UnsupportedStepsArePlaceholdersWrittenAsStored) {
  // Objects whose type is neither sop nor text, non-object entries and a null type all become
  // placeholders. Their _unsupportedIndex counts placeholders only, so positions 0, 2, 3 and 4 get
  // 0 to 3.
  const JsVal r = read(doc(
      R"([{"type":"video","title":"Intro","n":[1,{"b":2,"a":1}]},{"type":"sop"},7,{"type":null},)"
      R"({"type":"gif","title":3}])"));
  // A string type is kept and any other type becomes "". A title is shown only when it is a
  // string, so "Intro" stays and 3 does not.
  EXPECT_EQ(
      show(get(get(r, "value"), "steps")),
      R"([{"type":"video","_unsupported":true,"_unsupportedIndex":0,"title":"Intro"},)"
      R"({"type":"sop","ref_lineage_id":null,"title_snapshot":"","version_snapshot":"","added_at":""},)"
      R"({"type":"","_unsupported":true,"_unsupportedIndex":1},)"
      R"({"type":"","_unsupported":true,"_unsupportedIndex":2},)"
      R"({"type":"gif","_unsupported":true,"_unsupportedIndex":3}])");
  // The written text keeps each placeholder exactly as stored, including nested key order and the
  // bare 7.
  const JsVal w = written_doc(r);
  const Array& steps = get(w, "steps").as_array();
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(show(steps[0]), R"({"type":"video","title":"Intro","n":[1,{"b":2,"a":1}]})");
  EXPECT_EQ(show(steps[2]), "7");
  EXPECT_EQ(show(steps[3]), R"({"type":null})");
  EXPECT_EQ(show(steps[4]), R"({"type":"gif","title":3})");
}

TEST(ProcessFile, EmptyTextStepsAndMarkers) {
  // An empty text step disappears; one with an extra key stays.
  EXPECT_EQ(steps_view(doc(R"([{"type":"text"},{"type":"text","text_title":"","text_body":5}])")),
            "[]");
  // The unknown key "z" keeps the step. The view fills the defaults, and the written text appends
  // "z" after them.
  const JsVal kept = read(doc(R"([{"type":"text","z":1}])"));
  EXPECT_EQ(show(get(get(kept, "value"), "steps")),
            R"([{"type":"text","text_title":"","text_body":"","added_at":""}])");
  EXPECT_EQ(show(get(written_doc(kept), "steps")),
            R"([{"type":"text","text_title":"","text_body":"","added_at":"","z":1}])");
  // Marker keys of an earlier view are not data.
  const JsVal marked = read(doc(
      R"([{"type":"text","text_title":"A","_readOnly":"too-many-steps","_unsupported":true,)"
      R"("_unsupportedIndex":4,"_stepCount":9,"_newerFormat":true,"_tooManySteps":true,"_unsupportedAt":1}])"));
  EXPECT_EQ(show(get(written_doc(marked), "steps")),
            R"([{"type":"text","text_title":"A","text_body":"","added_at":""}])");
  // A text step made only of markers is empty.
  EXPECT_EQ(steps_view(doc(R"([{"type":"text","_readOnly":"x"}])")), "[]");
}

// Unknown top-level keys are absent from the view but written in JavaScript object order. The
// integer-like "7" goes before "schema", and "x" goes after the last known field, "history".
TEST(ProcessFile, ExtrasGoToTheTextOnlyInHostOrder) {
  const JsVal r = read(R"({"x":1,"schema":"morvid.process/3","7":"seven","id":"p1","title":"T"})");
  EXPECT_EQ(get(get(r, "value"), "x"), UNDEF);
  EXPECT_EQ(get(get(r, "value"), "7"), UNDEF);
  const std::string text = to_utf8(get(r, "written").as_string());
  EXPECT_LT(text.find("\"7\": \"seven\""), text.find("\"schema\""));
  EXPECT_GT(text.find("\"x\": 1"), text.find("\"history\""));
  // The same order holds inside a step: "5" first, then the known fields, then "q".
  const JsVal step = read(doc(R"([{"5":0,"added_at":"a","type":"sop","q":[]}])"));
  EXPECT_EQ(
      show(get(written_doc(step), "steps")),
      R"([{"5":0,"type":"sop","ref_lineage_id":null,"title_snapshot":"","version_snapshot":"",)"
      R"("added_at":"a","q":[]}])");
}

TEST(ProcessFile, HistoryEntries) {
  // The "deleted" kind is read as "edited", and "changes" keeps only its strings ("a" and "b" of
  // ["a",1,"b"]). A numeric "at" becomes "" and the non-object entry "x" is dropped.
  const JsVal r =
      read(doc("[]", R"("history":[{"kind":"deleted","changes":["a",1,"b"],"at":5,"n":1},"x",)"
                     R"({"kind":"created","changes":"all"}])"));
  // A non-array "changes" becomes [].
  EXPECT_EQ(show(get(get(r, "value"), "history")),
            R"([{"at":"","author":"","kind":"edited","changes":["a","b"]},)"
            R"({"at":"","author":"","kind":"created","changes":[]}])");
  // The written entries are the normalised ones plus their unknown key "n".
  EXPECT_EQ(show(get(written_doc(r), "history")),
            R"([{"at":"","author":"","kind":"edited","changes":["a","b"],"n":1},)"
            R"({"at":"","author":"","kind":"created","changes":[]}])");
}

TEST(ProcessFile, NewerSchemaNeverRewritesWhatItWouldChange) {
  // Steps 0, 2, 3 and 4 (a numeric title, no ref_lineage_id, an empty text step, a null added_at)
  // are the ones whose stored fields are not kept by the view.
  const std::string steps = R"([{"type":"sop","ref_lineage_id":"L1","title_snapshot":5},)"
                            R"({"type":"sop","ref_lineage_id":"L1","title_snapshot":"A"},)"
                            R"({"type":"sop","title_snapshot":"A"},)"
                            R"({"type":"text"},)"
                            R"({"type":"text","text_title":"T","added_at":null},)"
                            R"({"ref_lineage_id":"L2","x":{"y":1}}])";
  // History holds a scalar entry, a "deleted" kind, a numeric change and a string "changes", none
  // of which the view keeps as stored.
  const std::string history =
      R"("history":[7,{"kind":"deleted"},{"kind":"created","changes":["a",1]},)"
      R"({"changes":"c"},{"at":"t","kind":"edited","changes":["a"],"e":1}])";
  // Schema version 9 is newer than the reader knows.
  const JsVal r = read(doc(steps, history, "morvid.process/9"));
  const JsVal& view = get(r, "value");
  EXPECT_EQ(show(get(view, "_newerFormat")), "true");
  // A newer schema alone does not make the document read-only.
  EXPECT_EQ(get(view, "_readOnly"), UNDEF);
  // In a newer document those four steps become placeholders instead of being dropped or changed.
  // Steps 1 and 5 only gain defaults and are shown normalised.
  EXPECT_EQ(
      show(get(view, "steps")),
      R"([{"type":"sop","_unsupported":true,"_unsupportedIndex":0},)"
      R"({"type":"sop","ref_lineage_id":"L1","title_snapshot":"A","version_snapshot":"","added_at":""},)"
      R"({"type":"sop","_unsupported":true,"_unsupportedIndex":1},)"
      R"({"type":"text","_unsupported":true,"_unsupportedIndex":2},)"
      R"({"type":"text","_unsupported":true,"_unsupportedIndex":3},)"
      R"({"type":"sop","ref_lineage_id":"L2","title_snapshot":"","version_snapshot":"","added_at":""}])");
  // The view still normalises every history entry, including the scalar 7.
  EXPECT_EQ(show(get(view, "history")),
            R"([{"at":"","author":"","kind":"edited","changes":[]},)"
            R"({"at":"","author":"","kind":"edited","changes":[]},)"
            R"({"at":"","author":"","kind":"created","changes":["a"]},)"
            R"({"at":"","author":"","kind":"edited","changes":[]},)"
            R"({"at":"t","author":"","kind":"edited","changes":["a"]}])");
  const JsVal w = written_doc(r);
  // Placeholders are written exactly as stored. Steps that only gained defaults are written
  // normalised, keeping the extra key "x".
  EXPECT_EQ(
      show(get(w, "steps")),
      R"([{"type":"sop","ref_lineage_id":"L1","title_snapshot":5},)"
      R"({"type":"sop","ref_lineage_id":"L1","title_snapshot":"A","version_snapshot":"","added_at":""},)"
      R"({"type":"sop","title_snapshot":"A"},)"
      R"({"type":"text"},)"
      R"({"type":"text","text_title":"T","added_at":null},)"
      R"({"type":"sop","ref_lineage_id":"L2","title_snapshot":"","version_snapshot":"","added_at":"","x":{"y":1}}])");
  // Entries whose view would change a stored value are written as stored, 7 included. The last
  // entry only gains author "" and keeps "e".
  EXPECT_EQ(show(get(w, "history")),
            R"([7,{"kind":"deleted"},{"kind":"created","changes":["a",1]},{"changes":"c"},)"
            R"({"at":"t","author":"","kind":"edited","changes":["a"],"e":1}])");
}

// ---- limits -----------------------------------------------------------------------------------

std::string repeated(std::string_view item, std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    out += item;
  }
  return out + "]";
}

// "k0":0,"k1":0,... with n keys.
std::string key_list(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    out += "\"k" + std::to_string(i) + "\":0";
  }
  return out;
}

// many_keys(2, "\"a\":1") gives {"a":1,"k0":0,"k1":0}.
std::string many_keys(std::size_t n, std::string_view before = "") {
  return "{" + std::string(before) + (before.empty() ? "" : ",") + key_list(n) + "}";
}

TEST(ProcessLimits, TooManyStepsIsReadOnly) {
  // With 5,001 steps the view keeps 5,000 and records the reason, the flag and the true count.
  const JsVal r = read(doc(repeated(R"({"type":"text","text_title":"a"})", 5001)));
  const JsVal& view = get(r, "value");
  EXPECT_EQ(get(view, "steps").as_array().size(), 5000u);
  EXPECT_EQ(show(get(view, "_readOnly")), R"("too-many-steps")");
  EXPECT_EQ(show(get(view, "_tooManySteps")), "true");
  EXPECT_EQ(show(get(view, "_stepCount")), "5001");
  // A read-only document gets a code object instead of text to write.
  EXPECT_EQ(show(get(r, "written")), R"({"code":"PROCESS_READ_ONLY"})");
  // Exactly 5,000 steps is within the limit.
  const JsVal fits = read(doc(repeated(R"({"type":"text","text_title":"a"})", 5000)));
  EXPECT_TRUE(get(fits, "written").is_string());
}

TEST(ProcessLimits, TooManyHistoryEntriesIsReadOnly) {
  // With 20,001 history entries the view keeps 20,000. The reason names the history, and the steps
  // flag stays unset.
  const JsVal r = read(doc("[]", "\"history\":" + repeated(R"({"kind":"created"})", 20001)));
  const JsVal& view = get(r, "value");
  EXPECT_EQ(get(view, "history").as_array().size(), 20000u);
  EXPECT_EQ(show(get(view, "_readOnly")), R"("too-many-history-entries")");
  EXPECT_EQ(get(view, "_tooManySteps"), UNDEF);
  EXPECT_EQ(show(get(r, "written")), R"({"code":"PROCESS_READ_ONLY"})");
}

TEST(ProcessLimits, TooManyFieldsIsReadOnly) {
  // 1,001 extra keys in a step, a history entry, the intro or the document itself each trip the
  // field limit.
  const std::string wide_step = many_keys(1001, R"("type":"sop")");
  for (const std::string& text :
       {doc("[" + wide_step + "]"), doc("[]", "\"history\":[" + many_keys(1001) + "]"),
        doc("[]", "\"intro\":" + many_keys(1001)), doc("[]", key_list(1001))}) {
    const JsVal r = read(text);
    EXPECT_EQ(show(get(get(r, "value"), "_readOnly")), R"("too-many-fields")");
    EXPECT_EQ(show(get(r, "written")), R"({"code":"PROCESS_READ_ONLY"})");
  }
  // 1,000 keys are fine; marker keys of a step do not count.
  const std::string step_1000 = many_keys(999, R"("type":"sop","_readOnly":1,"_stepCount":2)");
  EXPECT_TRUE(get(read(doc("[" + step_1000 + "]")), "written").is_string());
}

TEST(ProcessLimits, TheFirstReasonWins) {
  // Non-object entries are dropped from a current document, which keeps this cheap.
  const std::string history = "\"history\":" + repeated("0", 20001);
  // With both the step limit and the history limit over, the steps reason is the one reported.
  const JsVal r = read(doc(repeated("{}", 5001), history));
  EXPECT_EQ(show(get(get(r, "value"), "_readOnly")), R"("too-many-steps")");
  // A step with 1,001 keys is reported before the history limit.
  const JsVal h = read(doc("[" + many_keys(1001) + "]", history));
  EXPECT_EQ(show(get(get(h, "value"), "_readOnly")), R"("too-many-fields")");
}

// ---- round trip -------------------------------------------------------------------------------

class DocGen {
 public:
  // Each seed drives its own generator, so the documents of a failing seed can be built again.
  explicit DocGen(unsigned seed) : g_(seed) {}

  // Builds a stored document in the key order of a real file. Optional unknown keys go before
  // ("x_top", "7") and after ("zz") the known ones. A newer document uses a schema above 3. A
  // current one uses "/3", "/1", "/003" or "/x", none of which is newer.
  JsVal document(bool newer) {
    Object o;
    if (chance(0.3)) o.push_back({u"x_top", scalar()});
    o.push_back(
        {u"schema", JsVal::ascii(newer ? pick({"morvid.process/4", "morvid.process/12"})
                                       : pick({"morvid.process/3", "morvid.process/1",
                                               "morvid.process/003", "morvid.process/x"}))});
    o.push_back({u"id", JsVal::ascii("p" + std::to_string(int_(1000)))});
    if (chance(0.3)) o.push_back({u"7", value(2)});
    maybe(o, "title", text());
    if (chance(0.7)) o.push_back({u"intro", intro()});
    maybe(o, "department", text());
    Array steps;
    // Between zero and seven steps, and zero to four history entries; the history key is left out
    // about one time in ten.
    for (int i = int_(8); i > 0; --i) steps.push_back(step(newer));
    o.push_back({u"steps", JsVal::array(std::move(steps))});
    maybe(o, "created_at", text());
    maybe(o, "updated_at", text());
    maybe(o, "author", text());
    Array history;
    for (int i = int_(5); i > 0; --i) history.push_back(entry(newer));
    if (chance(0.9)) o.push_back({u"history", JsVal::array(std::move(history))});
    if (chance(0.3)) o.push_back({u"zz", value(3)});
    return JsVal::object(std::move(o));
  }

  // Whether a current-schema reader drops this stored step.
  static bool dropped(const JsVal& s) {
    const Object* o = s.if_object();
    // Only object steps typed "text" can be dropped.
    if (!o || !is_string_eq(get(s, "type"), "text")) return false;
    auto filled = [&](const char* k) {
      const Units* t = get(s, k).if_string();
      return t && !t->empty();
    };
    // A non-empty string title or body keeps the step, as does any key that is neither a known
    // field nor a marker.
    if (filled("text_title") || filled("text_body")) return false;
    for (const Entry& e : *o)
      if (!known_step_key(e.key) && !marker(e.key)) return false;
    return true;
  }
  static bool marker(UnitsView k) {
    return !k.empty() && k[0] == u'_';  // every marker key, and only they, start with "_" here
  }
  // The seven fields the reader fills on sop and text steps; every other key of a step is an extra
  // that is written back unchanged.
  static bool known_step_key(UnitsView k) {
    for (const char* key : {"type", "ref_lineage_id", "title_snapshot", "version_snapshot",
                            "added_at", "text_title", "text_body"})
      if (equals_ascii(k, key)) return true;
    return false;
  }

 private:
  // True with probability p.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g_) < p; }
  // Uniform in 0 to n-1, so n must be at least 1.
  int int_(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_); }
  const char* pick(std::initializer_list<const char*> xs) {
    return xs.begin()[int_(static_cast<int>(xs.size()))];
  }
  // Adds the key about four times in five, so missing fields are exercised too.
  void maybe(Object& o, const char* key, JsVal v) {
    if (chance(0.8)) o.push_back({ascii_units(key), std::move(v)});
  }
  // Values for text fields are mostly strings. Numbers, null, an empty string and a non-ASCII
  // string reach the paths that turn a field into "".
  JsVal text() {
    switch (int_(8)) {
      case 0:
        return JsVal::number(int_(10));
      case 1:
        return JsVal::null();
      case 2:
        return JsVal::ascii("");
      case 3:
        return JsVal::string(Units(u"caf\u00e9 \xD800 \U0001F600"));
      default:
        return JsVal::ascii(pick({"a", "Step one", "2024-03-01T10:00:00Z", "x\ny"}));
    }
  }
  JsVal scalar() {
    switch (int_(5)) {
      case 0:
        return JsVal::number(1.5);
      case 1:
        return JsVal::boolean(true);
      case 2:
        return JsVal::null();
      default:
        return text();
    }
  }
  // Random JSON at most depth levels deep; depth 0 always gives a scalar.
  JsVal value(int depth) {
    if (depth == 0 || chance(0.5)) return scalar();
    if (chance(0.5)) {
      Array a;
      for (int i = int_(3); i > 0; --i) a.push_back(value(depth - 1));
      return JsVal::array(std::move(a));
    }
    Object o;
    for (int i = int_(3); i > 0; --i)
      o.push_back({ascii_units(pick({"b", "a", "3", "k"})) + char16_t(u'0' + i), value(depth - 1)});
    // Orders the keys with v8_order, so the stored value can be compared key for key with what the
    // reader writes back.
    v8_order(o);
    return JsVal::object(std::move(o));
  }
  // One intro in five is a scalar. Object intros may carry the unknown key "style", which must
  // survive writing.
  JsVal intro() {
    if (chance(0.2)) return scalar();
    Object o;
    maybe(o, "heading", text());
    maybe(o, "body", text());
    if (chance(0.3)) o.push_back({u"style", value(2)});
    return JsVal::object(std::move(o));
  }
  // A kind of 0 gives an arbitrary value and 1 an unsupported type. Kinds 2 to 6 give sop-like
  // steps whose type is present seven times in ten, and 7 to 9 give text steps.
  JsVal step(bool newer) {
    const int kind = int_(10);
    if (kind == 0) return value(2);
    if (kind == 1) {
      Object o{{u"type", JsVal::ascii(pick({"video", "note", ""}))}};
      if (chance(0.5)) o.push_back({u"title", text()});
      if (chance(0.5)) o.push_back({u"payload", value(3)});
      return JsVal::object(std::move(o));
    }
    Object o;
    // The integer-like key "1" and the "extra" key test extra-key order. The marker keys below
    // must be ignored by the reader.
    if (chance(0.2)) o.push_back({u"1", value(1)});
    const bool text_step = kind >= 7;
    if (text_step)
      o.push_back({u"type", JsVal::ascii("text")});
    else if (chance(0.7))
      o.push_back({u"type", JsVal::ascii("sop")});
    if (text_step) {
      maybe(o, "text_title", text());
      maybe(o, "text_body", text());
    } else {
      if (chance(0.8))
        o.push_back({u"ref_lineage_id",
                     chance(0.7) ? JsVal::ascii("L" + std::to_string(int_(9))) : scalar()});
      maybe(o, "title_snapshot", text());
      maybe(o, "version_snapshot", text());
    }
    maybe(o, "added_at", text());
    if (chance(0.3)) o.push_back({u"extra", value(2)});
    if (chance(0.2)) o.push_back({u"_readOnly", JsVal::ascii("too-many-steps")});
    if (chance(0.1)) o.push_back({u"_unsupportedIndex", JsVal::number(3)});
    (void)newer;
    v8_order(o);
    return JsVal::object(std::move(o));
  }
  // Only newer documents get scalar entries, because a current reader drops them and the
  // round-trip index checks for newer history would not line up.
  JsVal entry(bool newer) {
    if (newer && chance(0.15)) return scalar();
    Object o;
    maybe(o, "at", text());
    maybe(o, "author", text());
    // "kind" and "changes" are sometimes of the wrong type, and "by_device" is an unknown key.
    if (chance(0.8))
      o.push_back(
          {u"kind", chance(0.5) ? JsVal::ascii(pick({"created", "edited", "deleted"})) : scalar()});
    if (chance(0.8)) {
      if (chance(0.8)) {
        Array c;
        for (int i = int_(4); i > 0; --i)
          c.push_back(chance(0.8) ? JsVal::ascii("change") : scalar());
        o.push_back({u"changes", JsVal::array(std::move(c))});
      } else {
        o.push_back({u"changes", scalar()});
      }
    }
    if (chance(0.3)) o.push_back({u"by_device", value(2)});
    return JsVal::object(std::move(o));
  }

  std::mt19937 g_;
};

// Matches the reader's idea of a supported step: an object whose type is absent, "sop" or "text".
bool is_supported_kind(const JsVal& s) {
  if (!s.is_object()) return false;
  bool has_type = false;
  // A missing type defaults to "sop" but a present null type is unsupported, so key presence is
  // checked apart from the value.
  for (const Entry& e : s.as_object()) has_type = has_type || equals_ascii(e.key, "type");
  return !has_type || is_string_eq(get(s, "type"), "sop") || is_string_eq(get(s, "type"), "text");
}

TEST(ProcessRoundTrip, WrittenTextReadsBackToTheSameViewAndText) {
  // Every third seed builds a newer document.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    DocGen gen(seed);
    const bool newer = seed % 3 == 0;
    const JsVal stored = gen.document(newer);
    const std::string text = stringify_pretty(stored);
    SCOPED_TRACE(text);
    // The generated text is read, and its written text is read again. Both reads must give the
    // same view and the same written text.
    const JsVal first = read(text);
    const JsVal& written = get(first, "written");
    ASSERT_TRUE(written.is_string());
    const JsVal second = read(to_utf8(written.as_string()));
    EXPECT_EQ(get(second, "value"), get(first, "value"));
    EXPECT_EQ(get(second, "written"), written);

    const JsVal out = parse_json(written.as_string()).value();
    // Unknown keys of the document and of its intro survive unchanged.
    for (const Entry& e : stored.as_object()) {
      if (equals_ascii(e.key, "x_top") || equals_ascii(e.key, "7") || equals_ascii(e.key, "zz")) {
        EXPECT_EQ(get(out, UnitsView(e.key)), e.value) << to_utf8(e.key);
      }
    }
    const JsVal& intro = get(stored, "intro");
    if (intro.is_object() && !get(intro, "style").is_undefined()) {
      EXPECT_EQ(get(get(out, "intro"), "style"), get(intro, "style"));
    }

    // Steps: unsupported ones as stored; the others keep their unknown keys (and, in a newer
    // document, every stored field).
    const Array& in_steps = get(stored, "steps").as_array();
    const Array& out_steps = get(out, "steps").as_array();
    // j walks the written steps; steps a current reader drops are skipped so the stored and
    // written lists stay aligned.
    std::size_t j = 0;
    for (const JsVal& s : in_steps) {
      if (!newer && DocGen::dropped(s)) continue;
      ASSERT_LT(j, out_steps.size());
      const JsVal& w = out_steps[j++];
      // Unsupported steps are written exactly as stored.
      if (!is_supported_kind(s)) {
        EXPECT_EQ(w, s);
        continue;
      }
      for (const Entry& e : s.as_object()) {
        if (DocGen::marker(e.key)) continue;
        // A newer document keeps every stored non-marker field. In a current one only extras are
        // checked, because known fields are normalised.
        if (newer || !DocGen::known_step_key(e.key)) {
          EXPECT_EQ(get(w, UnitsView(e.key)), e.value) << to_utf8(e.key);
        }
      }
    }
    EXPECT_EQ(j, out_steps.size());
    if (newer) {
      // History entries of a newer document keep every stored field too.
      const Array& in_h =
          get(stored, "history").is_array() ? get(stored, "history").as_array() : Array{};
      const Array& out_h = get(out, "history").as_array();
      ASSERT_EQ(in_h.size(), out_h.size());
      for (std::size_t k = 0; k < in_h.size(); ++k) {
        // Scalar entries of a newer document are written unchanged.
        if (!in_h[k].is_object()) {
          EXPECT_EQ(out_h[k], in_h[k]);
          continue;
        }
        for (const Entry& e : in_h[k].as_object())
          EXPECT_EQ(get(out_h[k], UnitsView(e.key)), e.value) << to_utf8(e.key);
      }
    }
  }
}

}  // namespace
}  // namespace morvid
