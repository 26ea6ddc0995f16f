// The merged changelog of a merge and its rebuild after an unmerge, through the rule table.
#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::run;

// Traces one merge: the keeper's non-object 5 is dropped, the other's "dup" repeats id "s" and
// gives way to the keeper's entry, and o1 shows 2.0 from its first renumbering, not the later 7.0.
TEST(BuildMergedChangelog, RenumbersDeduplicatesAddsTheNoteAndSorts) {
  JsVal parts = J(R"({
    "keeper":[{"version":"1.0","date":"2024-01-05","change":"k1","version_id":"k1"},
              {"version":"1.1","date":"2024-01-02","change":"shared","version_id":"s"}, 5],
    "other":[{"version":"1.0","date":"2024-01-02","change":"o1","version_id":"o1"},
             {"version":"9.9","date":"2024-01-01","change":"dup","version_id":"s"},
             {"version":"0.1","date":"","change":"no id"},
             {"version":"0.2","change":"no id"}],
    "renumbered":[{"version_id":"o1","from":"1.0","to":"2.0"},{"version_id":"o1","to":"7.0"},
                  {"version_id":"k1","to":"3.0"}],
    "tip":{"id":"t","version":"2.1","updated_at":"2024-01-03T23:30:00Z"},
    "otherTitle":"  Other  "})");
  // The tip t has no entry, so a note entry is made from it: 23:30 UTC with offset -60 is 00:30
  // the next day, hence 2024-01-04. Entries then sort by date, with empty or missing dates first,
  // and "shared" stays ahead of o1 on the same day.
  EXPECT_EQ(run("buildMergedChangelog", {parts, JsVal::number(-60)}),
            R"([{"version":"0.1","date":"","change":"no id"},{"version":"0.2","change":"no id"},)"
            R"({"version":"1.1","date":"2024-01-02","change":"shared","version_id":"s"},)"
            R"({"version":"2.0","date":"2024-01-02","change":"o1","version_id":"o1"},)"
            R"({"version":"2.1","date":"2024-01-04","change":"Merged with “Other”.","version_id":"t","version_kind":"merge"},)"
            R"({"version":"3.0","date":"2024-01-05","change":"k1","version_id":"k1"}])");
}

// The matched entry keeps its own keys in their order, "x" included; only change and version_kind
// are rewritten, and a title of only spaces falls back to "another SOP".
TEST(BuildMergedChangelog, MarksTheTipsEntryInPlace) {
  JsVal parts = J(R"({"keeper":[{"date":"2024-01-01","change":"was","version_id":"t","version_kind":"new","x":1}],
                      "tip":{"id":"t","updated_at":"garbage"},"otherTitle":"  "})");
  // The tip's entry is found, so its (bad) time is never read.
  EXPECT_EQ(run("buildMergedChangelog", {parts, JsVal::number(0)}),
            R"([{"date":"2024-01-01","change":"Merged with “another SOP”.","version_id":"t","version_kind":"merge","x":1}])");
}

TEST(BuildMergedChangelog, EqualityOfIdsIsTheHosts) {
  // 5 and "5" are different ids; Object ids never match or repeat; without a tip the first entry
  // without an id is the tip's, and without a title the note names "another SOP".
  JsVal parts = J(R"({"keeper":[{"version_id":5,"date":"b"},{"version_id":"5","date":"b"},
                                {"version_id":{},"date":"c"},{"version_id":{},"date":"c"},
                                {"date":"a"},{"date":"a","n":2}],
                      "renumbered":[{"version_id":"5","to":"R"},{"version_id":{},"to":"X"}]})");
  // No offset is passed because no day is computed; dates sort as strings, "a" before "b" before
  // "c", and equal dates keep their input order.
  EXPECT_EQ(run("buildMergedChangelog", {parts}),
            R"([{"date":"a","change":"Merged with “another SOP”.","version_kind":"merge"},{"date":"a","n":2},)"
            R"({"version_id":5,"date":"b"},{"version_id":"5","date":"b","version":"R"},)"
            R"({"version_id":{},"date":"c"},{"version_id":{},"date":"c"}])");
}

// A null or numeric title is shown as text; a missing version or 0 becomes "1.0", and no
// updated_at gives an empty date. No tip has an entry here, so its day must be computed: a bad
// time or a non-number offset refuses the whole call as a skip.
TEST(BuildMergedChangelog, TitlesAndDays) {
  // The parts and the offset as JSON text, with the expected output or refusal.
  struct Case {
    const char* parts;
    const char* offset;
    const char* want;
  } cases[] = {
      {R"({"tip":{"id":"t"},"otherTitle":null})", "0",
       R"([{"version":"1.0","date":"","change":"Merged with “null”.","version_id":"t","version_kind":"merge"}])"},
      {R"({"tip":{"id":"t","version":0},"otherTitle":12})", "0",
       R"([{"version":"1.0","date":"","change":"Merged with “12”.","version_id":"t","version_kind":"merge"}])"},
      {R"({"tip":{"id":"t","updated_at":"garbage"}})", "0", "skip:date-format"},
      {R"({"tip":{"id":"t","updated_at":"2024-01-01T00:00:00Z"}})", R"("60")", "skip:date-offset"},
      {R"({"tip":{"id":"t","updated_at":7}})", "0", "skip:date-value"},
  };
  // J parses the offset too, so "0" is the number 0 while R"("60")" is a string.
  for (const Case& c : cases)
    EXPECT_EQ(run("buildMergedChangelog", {J(c.parts), J(c.offset)}), c.want) << c.parts;
}

// Neither layer counts: one has an object for consumed_changelog, the other is 5. The keeper
// origin comes back as given, unsorted, with the non-object 3 and the repeated entry.
TEST(RebuildMergedChangelog, WithoutSurvivingLayersTheKeeperOriginComesBackAsGiven) {
  EXPECT_EQ(run("rebuildMergedChangelogFromParts",
                {J(R"({"keeperOrigin":[{"date":"b"},3,{"date":"a"},{"date":"b"}],
                      "survivingLayers":[{"consumed_changelog":{}},5],"keeperTipNode":{"id":"t"}})")}),
            R"([{"date":"b"},3,{"date":"a"},{"date":"b"}])");
  // A keeperOrigin that is not an array gives an empty list.
  EXPECT_EQ(run("rebuildMergedChangelogFromParts", {J(R"({"keeperOrigin":"x"})")}), "[]");
}

TEST(RebuildMergedChangelog, AddsTheNoteOfTheLastLayer) {
  JsVal parts = J(R"({
    "keeperOrigin":[{"version":"1.0","date":"2024-01-01","change":"k","version_id":"k1"},
                    {"version":"1.1","date":"2024-01-04","change":"gen"}],
    "survivingLayers":[{"consumed_changelog":[{"version":"1","date":"2024-01-02","change":"a","version_id":5},
                                              {"version":"1.1","date":"2024-01-09","change":"gen"}],
                        "consumed_title":"A"},
                       {"consumed_changelog":[{"version":"2","date":"2024-01-03","change":"b","version_id":"5"}],
                        "consumed_title":" B "}],
    "keeperTipNode":{"id":"t9","version":"3.0","created_at":"2024-01-03T12:00:00Z","author":"ann"},
    "versionById":[["k1","1.5"],["k1","2.0"],["t9"],["x"],7,{"0":"k1"},[]]})");
  // The note names the last layer's trimmed title "B" and, having no entry for t9, is new, dated
  // from created_at and carrying the author as modified_by. k1 takes 2.0 from the later of its two
  // pairs, the one-element pair ["t9"] leaves the version Undefined, and the pairs 7, {"0":"k1"}
  // and [] change nothing.
  EXPECT_EQ(run("rebuildMergedChangelogFromParts", {parts, JsVal::number(0)}),
            R"([{"version":"2.0","date":"2024-01-01","change":"k","version_id":"k1"},)"
            R"({"version":"1","date":"2024-01-02","change":"a","version_id":5},)"
            R"({"version":undefined,"date":"2024-01-03","change":"Merged with “B”.","version_id":"t9","version_kind":"merge","modified_by":"ann"},)"
            R"({"version":"1.1","date":"2024-01-04","change":"gen"}])");
}

TEST(RebuildMergedChangelog, TipMatchingUsesValueEquality) {
  // A tip id 7 does not match "7": a new entry is added. Without a tip node, the first entry
  // without an id is the tip's. An Object "versionById" gives no pairs.
  const char* layers = R"([{"consumed_changelog":[]}])";
  JsVal numeric = J(std::string(R"({"keeperOrigin":[{"date":"x","version_id":"7"}],"survivingLayers":)") +
                    layers + R"(,"keeperTipNode":{"id":7},"versionById":{"7":"9.9"}})");
  // The Object versionById gives the note version "", and the missing created_at gives date "",
  // which sorts it first.
  EXPECT_EQ(run("rebuildMergedChangelogFromParts", {numeric, JsVal::number(0)}),
            R"([{"version":"","date":"","change":"Merged with “another SOP”.","version_id":7,"version_kind":"merge"},)"
            R"({"date":"x","version_id":"7"}])");
  JsVal no_tip = J(std::string(R"({"keeperOrigin":[{"date":"x","version_id":"7"},{"date":"y"}],"survivingLayers":)") +
                   layers + "}");
  // The entry without an id is marked in place, with version_kind and change appended after its
  // own keys; no offset is needed because no day is computed.
  EXPECT_EQ(run("rebuildMergedChangelogFromParts", {no_tip}),
            R"([{"date":"x","version_id":"7"},{"date":"y","version_kind":"merge","change":"Merged with “another SOP”."}])");
  // Null and Undefined display numbers are set as they are.
  JsVal nulls = J(std::string(R"({"keeperOrigin":[{"date":"x","version_id":"a"}],"survivingLayers":)") +
                  layers + R"(,"keeperTipNode":{"id":"a"},"versionById":[["a",null]]})");
  // The matched entry gains "version":null after the other added keys.
  EXPECT_EQ(run("rebuildMergedChangelogFromParts", {nulls}),
            R"([{"date":"x","version_id":"a","version_kind":"merge","change":"Merged with “another SOP”.","version":null}])");
}

TEST(RebuildMergedChangelog, RefusesADayItCannotComputeAsSkip) {
  JsVal parts = J(R"({"survivingLayers":[{"consumed_changelog":[]}],
                      "keeperTipNode":{"id":"t","created_at":"garbage"}})");
  // The tip has no entry, so the unparsable created_at must be read, and it refuses the whole
  // rebuild.
  EXPECT_EQ(run("rebuildMergedChangelogFromParts", {parts, JsVal::number(0)}), "skip:date-format");
  JsVal good = J(R"({"survivingLayers":[{"consumed_changelog":[]}],
                     "keeperTipNode":{"id":"t","created_at":"2024-01-01T00:00:00Z"}})");
  // A string offset, even "0", refuses as skip:date-offset.
  EXPECT_EQ(run("rebuildMergedChangelogFromParts", {good, J(R"("0")")}), "skip:date-offset");
}

}  // namespace
}  // namespace morvid
