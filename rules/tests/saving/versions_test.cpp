/*
 * Tests the versioning rules: building the fields of a new version from a parent manifest,
 * finalizing it, rewriting changelog text, composing and repairing version lists, choosing the
 * current tip, ordering a lineage, and a few small text helpers. Most cases call a rule by name
 * through run, with arguments parsed from JSON text by J. Each case compares the shown result,
 * where undefined prints as undefined and a refusal is a "skip:..." string. A few cases call
 * versioned_fields, same_id, strict_eq or heal_display_versions directly. Tests share only kParent
 * and input_with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvid/rules/call.hpp"
#include "test_util.hpp"
#include "saving/versions.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

using testing::run;

// A parent version with a changelog entry of its own.
constexpr const char* kParent = R"({
  "id": "v1", "version": "1.0", "version_seq": 1, "manifest_rev": 7, "title": "Centrifuge",
  "updated_at": "2024-03-01T10:00:00.000Z", "created_at": "2024-02-29T23:30:00Z", "author": "ann",
  "changelog": [{"version": "1.0", "date": "2024-02-29", "change": "Created.", "version_id": "v1",
                 "version_kind": "scratch", "modified_by": "ann"}]})";

// Builds the input for buildVersionedManifestFields. The parent goes under tipManifest, with a
// fixed new id v2, label 1.1, kind incremental, a UTC nowIso, an empty createdAt, author bob and a
// change text. Text in extra is spliced in just before the closing brace, so it must start with a
// comma. A key it repeats overrides the earlier one, as the replacement and modifiedBy cases below
// rely on.
JsVal input_with(const std::string& parent, const std::string& extra = "") {
  return J(R"({"tipManifest":)" + parent +
           R"(,"newId":"v2","versionLabel":"1.1","versionKind":"incremental",)"
           R"("nowIso":"2024-03-01T02:30:00Z","createdAt":"","modifiedBy":"bob",)"
           R"("changeText":"Edited step 3.")" +
           extra + "}");
}

// Traces a full result. version_seq is the parent's 1 plus 1. The parent's changelog is copied and
// the new entry appended. version_history is priorHistory plus one record for the parent, built
// from its fields and its own changelog entry. created_at and updated_at both take nowIso because
// createdAt is empty.
TEST(VersionedFields, NewVersionOfAParentWithHistory) {
  // The second argument holds the day offsets. "now" 300 moves 2024-03-01T02:30Z back 300 minutes
  // to 21:30 on 2024-02-29, so the new entry is dated 2024-02-29.
  EXPECT_EQ(run("buildVersionedManifestFields",
                {input_with(kParent, R"(,"priorHistory":[])"), J(R"({"now":300,"created":0})")}),
            R"({"id":"v2","parent_version_id":"v1","kept_copy":null,"parent_manifest_rev":7,)"
            R"("parent_opened_updated_at":"2024-03-01T10:00:00.000Z","version_seq":2,)"
            R"("version":"1.1","version_kind":"incremental","version_pending":true,)"
            R"("created_at":"2024-03-01T02:30:00Z","updated_at":"2024-03-01T02:30:00Z",)"
            R"("changelog":[{"version":"1.0","date":"2024-02-29","change":"Created.",)"
            R"("version_id":"v1","version_kind":"scratch","modified_by":"ann"},)"
            R"({"version":"1.1","date":"2024-02-29","change":"Edited step 3.","version_id":"v2",)"
            R"("version_kind":"incremental","modified_by":"bob"}],)"
            R"("version_history":[{"version_id":"v1","version":"1.0","version_seq":1,)"
            R"("parent_version_id":null,"version_kind":"scratch","title":"Centrifuge",)"
            R"("user":"ann","date":"2024-02-29","change":"Created."}]})");
}

TEST(VersionedFields, ParentWithoutSequenceOrEntry) {
  // No version_seq: the new version gets 2, the parent's record 1; no usable entry: the record's
  // day comes from the parent's created_at at the "created" offset.
  const JsVal got =
      versioned_fields(
          input_with(R"({"id":"v1","created_at":"2024-01-01T00:30:00Z","parent_version_id":"v0",
                     "version_kind":"revert","changelog":[null,{"version_id":"other"}]})",
                     R"(,"priorHistory":[{"version_id":"v0"}],"modifiedBy":"")"),
          J(R"({"now":0,"created":60})"))
          .value();
  EXPECT_EQ(show(get(got, "version_seq")), "2");
  // Prior records stay ahead of the parent's record. The parent's missing version, title and user
  // become empty strings. With "created" 60, 00:30 on 2024-01-01 moves back to 23:30 the day
  // before, which gives 2023-12-31.
  EXPECT_EQ(show(get(got, "version_history")),
            R"([{"version_id":"v0"},{"version_id":"v1","version":"","version_seq":1,)"
            R"("parent_version_id":"v0","version_kind":"revert","title":"","user":"",)"
            R"("date":"2023-12-31","change":""}])");
  // "modifiedBy" empty: no "modified_by" in the new entry.
  EXPECT_EQ(show(get(got, "changelog")),
            R"([null,{"version_id":"other"},{"version":"1.1","date":"2024-03-01",)"
            R"("change":"Edited step 3.","version_id":"v2","version_kind":"incremental"}])");
  // A parent without manifest_rev or updated_at yields null for both fields, never undefined.
  EXPECT_EQ(show(get(got, "parent_manifest_rev")), "null");
  EXPECT_EQ(show(get(got, "parent_opened_updated_at")), "null");
}

// An entry whose version matches but whose version_id names another version ("vX") is passed over.
// The entry with no id and the same version supplies the date, change and user.
TEST(VersionedFields, EntryFoundByVersionWhenItHasNoId) {
  const JsVal got = versioned_fields(input_with(R"({"id":"v1","version":"1.4","changelog":[
                                      {"version":"1.4","date":"d-wrong","version_id":"vX"},
                                      {"version":"1.4","date":"d-right","change":"c","modified_by":"m"}]})",
                                                R"(,"priorHistory":[])"),
                                     J(R"({"now":0})"))
                        .value();
  // The parent has no version_kind, so the record shows undefined, while parent_version_id is
  // null.
  EXPECT_EQ(show(get(got, "version_history")),
            R"([{"version_id":"v1","version":"1.4","version_seq":1,"parent_version_id":null,)"
            R"("version_kind":undefined,"title":"","user":"m","date":"d-right","change":"c"}])");
}

TEST(VersionedFields, ManifestRevisionsAndOptionalKeys) {
  // Only an integral finite number passes as manifest_rev. A fraction, a numeric string, null, a
  // boolean, an array and 1e400 (which parses to infinity) all give null.
  for (const char* rev : {"3.5", "\"7\"", "null", "true", "[7]", "1e400"}) {
    const JsVal got = versioned_fields(input_with(std::string(R"({"manifest_rev":)") + rev + "}"),
                                       J(R"({"now":0})"))
                          .value();
    EXPECT_EQ(show(get(got, "parent_manifest_rev")), "null") << rev;
    // Without a priorHistory key the result has no version_history at all.
    EXPECT_TRUE(get(got, "version_history").is_undefined());
  }
  // A negative integer is still accepted and kept as is.
  const JsVal seven =
      versioned_fields(input_with(R"({"manifest_rev":-7})"), J(R"({"now":0})")).value();
  EXPECT_EQ(show(get(seven, "parent_manifest_rev")), "-7");

  // A replacement by a known user sets "author", last; "createdAt" wins over "nowIso".
  JsVal in = input_with(kParent, R"(,"versionKind":"replacement","createdAt":"2020-01-01")");
  const JsVal got = versioned_fields(in, J(R"({"now":0})")).value();
  EXPECT_EQ(show(get(got, "created_at")), R"("2020-01-01")");
  // author is appended as the result's final key.
  EXPECT_EQ(to_utf8(got.as_object().back().key), "author");
  EXPECT_EQ(show(got.as_object().back().value), R"("bob")");
  in = input_with(kParent, R"(,"versionKind":"replacement","modifiedBy":0)");
  // A non-string modifiedBy (0 here) leaves author out, even for a replacement.
  EXPECT_TRUE(get(versioned_fields(in, J(R"({"now":0})")).value(), "author").is_undefined());
}

// Each invalid day input ends the rule with a refusal code and no fields. A missing or non-number
// offset gives date-offset. Unparsable text gives date-format, a non-string time gives date-value,
// and a year outside the accepted range gives date-range. A calendar day that does not exist, such
// as February 30, gives date-edge.
TEST(VersionedFields, DayRefusalsEndWithoutFields) {
  // One case: the versioned input, the offsets object and the exact output of run.
  struct Case {
    JsVal input;
    JsVal offsets;
    const char* want;
  } cases[] = {
      {input_with(kParent), J("{}"), "skip:date-offset"},
      {input_with(kParent), J(R"({"now":"0"})"), "skip:date-offset"},
      {input_with(kParent, R"(,"nowIso":"yesterday")"), J(R"({"now":0})"), "skip:date-format"},
      {input_with(kParent, R"(,"nowIso":5)"), J(R"({"now":0})"), "skip:date-value"},
      {input_with(kParent, R"(,"nowIso":"0999-01-01T00:00:00Z")"), J(R"({"now":0})"),
       "skip:date-range"},
      // The parent's record needs the day of its created_at: no usable entry, bad text.
      {input_with(R"({"id":"v1","created_at":"2024-02-30T00:00:00Z"})", R"(,"priorHistory":[])"),
       J(R"({"now":0,"created":0})"), "skip:date-edge"},
      {input_with(R"({"id":"v1","created_at":"2024-02-01T00:00:00Z"})", R"(,"priorHistory":[])"),
       J(R"({"now":0})"), "skip:date-offset"},
  };
  // The last two cases show that the parent's created_at is read only when its record must be
  // dated. There "created" is required as well as "now".
  for (const Case& c : cases)
    EXPECT_EQ(run("buildVersionedManifestFields", {c.input, c.offsets}), c.want);
  // Without a prior history the parent's created_at is never examined.
  EXPECT_NE(run("buildVersionedManifestFields",
                {input_with(R"({"created_at":"bad"})", R"(,"priorHistory":{})"), J(R"({"now":0})")})
                .rfind("skip:", 0),
            0u);
  // Nothing at all: every field from Undefined, no refusal (an absent time is the empty day).
  EXPECT_EQ(run("buildVersionedManifestFields", {}),
            R"({"id":undefined,"parent_version_id":undefined,"kept_copy":null,)"
            R"("parent_manifest_rev":null,"parent_opened_updated_at":null,"version_seq":2,)"
            R"("version":undefined,"version_kind":undefined,"version_pending":true,)"
            R"("created_at":undefined,"updated_at":undefined,"changelog":[{"version":undefined,)"
            R"("date":"","change":undefined,"version_id":undefined,"version_kind":undefined}]})");
}

// finalizeVersion returns just {"version_pending":false} when tipManifest.version_pending is
// exactly true. A falsy flag, a missing manifest or a non-object manifest gives null.
TEST(Versions, FinalizeAndEntryTexts) {
  EXPECT_EQ(run("finalizeVersion", {J(R"({"tipManifest":{"version_pending":true}})")}),
            R"({"version_pending":false})");
  for (const char* v :
       {R"({"tipManifest":{"version_pending":0}})", "{}", "null", R"({"tipManifest":[1]})"})
    EXPECT_EQ(run("finalizeVersion", {J(v)}), "null") << v;

  // One case for finalizedEntryText: the entry JSON, the label JSON and the expected text.
  struct Case {
    const char* entry;
    const char* label;
    const char* want;
  } cases[] = {
      {R"({"change":"Restored from v1.2","version_kind":"revert"})", R"("Fix typo")",
       "\"Restored from v1.2 \xe2\x80\x94 Fix typo\""},
      {R"({"change":"Restored from v1.2","version_kind":"revert"})", R"("v1.2")",
       R"("Restored from v1.2")"},
      {R"({"change":"Edited step 3."})", R"(" Fix ")", R"("Fix")"},
      {R"({"change":"  Restored an earlier version "})", "7", R"("Restored an earlier version")"},
      {R"({"change":"Undo the split","version_kind":"revert"})", R"("")", R"("Undo the split")"},
      {R"({"change":"  ","version_kind":"revert"})", R"("L")", R"("L")"},
      {R"({"change":5,"version_kind":"revert"})", R"("L")", R"("L")"},
      {"null", R"("  L ")", R"("L")"},
      {"0", "null", R"("")"},
      {R"("Restored from v2")", R"("L")", R"("L")"},
  };
  // A revert whose change starts "Restored from" gets the trimmed label joined on after a
  // separator, but label "v1.2" leaves "Restored from v1.2" unchanged. Other entries take the
  // trimmed label, or keep their trimmed change when the label is not a string or is empty. A
  // blank or non-string change, or an entry that is not an object, falls back to the label, and
  // gives "" when the label is not a string.
  for (const Case& c : cases)
    EXPECT_EQ(run("finalizedEntryText", {J(c.entry), J(c.label)}), c.want) << c.entry;
}

// In this manifest the changelog holds entries with and without ids, plus non-object items.
// version_history holds one record and a stray string.
TEST(Versions, RewritingChangelogEntries) {
  const std::string manifest = R"({"changelog":[
      {"version":"1.0","change":"a","version_id":"v1"},
      {"version":"1.1","change":"b"},
      {"version":"1.1","change":"c","version_id":"v9"}, 5, null],
    "version_history":[{"version_id":"v1","change":"old","edited_by_user":false}, "x"]})";
  // Wraps the shared manifest and the given keys into one rule input.
  auto input = [&](const std::string& rest) {
    return J(R"({"tipManifest":)" + manifest + "," + rest + "}");
  };
  // versionId v1 rewrites the entry with that id and the v1 history record. version 1.1 also
  // rewrites the id-less 1.1 entry but not the 1.1 entry with id v9. The change is stored
  // untrimmed, and byUser true marks every rewritten entry.
  EXPECT_EQ(
      run("updateChangelogText",
          {input(R"("versionId":"v1","version":"1.1","change":" New ","byUser":true)")}),
      R"({"changelog":[{"version":"1.0","change":" New ","version_id":"v1","edited_by_user":true},)"
      R"({"version":"1.1","change":" New ","edited_by_user":true},)"
      R"({"version":"1.1","change":"c","version_id":"v9"},5,null],)"
      R"("version_history":[{"version_id":"v1","change":" New ","edited_by_user":true},"x"]})");
  // A falsy byUser leaves "edited_by_user" alone; a non-String change becomes empty.
  EXPECT_EQ(
      run("updateChangelogText", {input(R"("versionId":"v1","change":7)")}),
      R"({"changelog":[{"version":"1.0","change":"","version_id":"v1"},)"
      R"({"version":"1.1","change":"b"},{"version":"1.1","change":"c","version_id":"v9"},5,null],)"
      R"("version_history":[{"version_id":"v1","change":"","edited_by_user":false},"x"]})");
  // attachGeneratedBeside adds the trimmed text as change_generated on the id-less 1.1 entry only.
  // change and version_history stay as they were.
  EXPECT_EQ(
      run("attachGeneratedBeside", {input(R"("version":"1.1","generated":"  Edited. ")")}),
      R"({"changelog":[{"version":"1.0","change":"a","version_id":"v1"},)"
      R"({"version":"1.1","change":"b","change_generated":"Edited."},)"
      R"({"version":"1.1","change":"c","version_id":"v9"},5,null],)"
      R"("version_history":[{"version_id":"v1","change":"old","edited_by_user":false},"x"]})");
  // A blank, non-string or null generated text gives null whatever the target.
  for (const char* g : {R"("   ")", "5", "null"})
    EXPECT_EQ(
        run("attachGeneratedBeside", {input(std::string(R"("versionId":"v1","generated":)") + g)}),
        "null");
  // Only entries with an id carry "1.1" here, and the id matches nothing: null.
  EXPECT_EQ(run("updateChangelogText",
                {J(R"({"tipManifest":{"changelog":[{"version":"1.1","version_id":"v9"}]},)"
                   R"("versionId":"zz","version":"1.1","change":"x"})")}),
            "null");
  // No history in the manifest: no "version_history" key; no changelog: an empty one.
  EXPECT_EQ(run("updateChangelogText",
                {J(R"({"tipManifest":{"changelog":[{"version":"2.0"}]},"version":"2.0"})")}),
            R"({"changelog":[{"version":"2.0","change":""}]})");
  // A history record matching versionId is rewritten even when the changelog is absent; the
  // changelog then comes back empty.
  EXPECT_EQ(
      run("updateChangelogText",
          {J(R"({"tipManifest":{"version_history":[{"version_id":"v1"}]},"versionId":"v1"})")}),
      R"({"changelog":[],"version_history":[{"version_id":"v1","change":""}]})");
  // A non-object input gives null.
  EXPECT_EQ(run("updateChangelogText", {J("[]")}), "null");
}

// Only nodes with a truthy syncing flag are merged with records of the same id. When several
// records match, the last one wins, so v1 gets 1.0b and Again. Record fields the record lacks
// become undefined. An empty record title keeps the node's title, and the date falls back to the
// node's created_at. Records with no node are appended as new syncing nodes with user as
// modified_by. A non-number version_seq becomes undefined. Null records and records with an empty
// id are skipped.
TEST(VersionList, ComposeWithManifestMemory) {
  const JsVal nodes = J(R"([
      {"id":"v1","syncing":true,"version":"0.9","created_at":"2024-01-01T00:00:00Z","title":"Old"},
      {"id":"v2","syncing":false,"version":"1.1"}, "junk", {"id":"v3","syncing":true}])");
  const JsVal records = J(R"([
      {"version_id":"v1","version":"1.0","version_seq":1,"title":"","user":"ann","change":"Created."},
      {"version_id":"v2","version":"1.1"},
      {"version_id":"v4","version":"","version_seq":"4","title":"T","user":"bob",
       "date":"2024-03-02","change":"x"},
      null, {"version_id":""}, {"version_id":"v1","version":"1.0b","change":"Again."}])");
  EXPECT_EQ(run("composeHistoryNodes", {nodes, records}),
            R"([{"id":"v1","syncing":true,"version":"1.0b","created_at":"2024-01-01T00:00:00Z",)"
            R"("title":"Old","version_seq":undefined,"parent_version_id":undefined,)"
            R"("version_kind":undefined,"change":"Again.","modified_by":undefined,)"
            R"("date":"2024-01-01T00:00:00Z","historyCached":true},)"
            R"({"id":"v2","syncing":false,"version":"1.1"},"junk",{"id":"v3","syncing":true},)"
            R"({"id":"v4","version":"","version_seq":undefined,"parent_version_id":undefined,)"
            R"("version_kind":undefined,"title":"T","change":"x","modified_by":"bob",)"
            R"("date":"2024-03-02","syncing":true,"historyCached":true}])");
  // Non-array nodes or records give an empty list.
  EXPECT_EQ(run("composeHistoryNodes", {J("{}"), J("7")}), "[]");
  // Numeric ids compare by value.
  EXPECT_EQ(
      run("composeHistoryNodes",
          {J(R"([{"id":5,"syncing":1}])"), J(R"([{"version_id":5.0,"parent_version_id":null}])")}),
      R"([{"id":5,"syncing":true,"version":"","version_seq":undefined,"parent_version_id":null,)"
      R"("version_kind":undefined,"title":"","change":undefined,"modified_by":undefined,)"
      R"("date":"","historyCached":true}])");
}

// same_id treats NaN as equal to NaN and 0 as equal to -0, compares objects by content, and does
// not equate "1" with 1. strict_eq follows JavaScript ===: distinct objects differ, NaN differs
// from itself, and undefined equals only undefined.
TEST(VersionList, IdComparison) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(same_id(JsVal::number(nan), JsVal::number(nan)));
  EXPECT_TRUE(same_id(JsVal::number(0.0), JsVal::number(-0.0)));
  EXPECT_FALSE(same_id(JsVal::ascii("1"), JsVal::number(1)));
  EXPECT_TRUE(same_id(J(R"({"a":[1]})"), J(R"({"a":[1]})")));
  EXPECT_FALSE(strict_eq(J("{}"), J("{}")));
  EXPECT_FALSE(strict_eq(JsVal::number(nan), JsVal::number(nan)));
  EXPECT_TRUE(strict_eq(JsVal(), JsVal()));
  EXPECT_FALSE(strict_eq(JsVal(), JsVal::null()));
}

// Each output node is rebuilt with one fixed key list in a fixed order, so extra keys such as x
// are dropped. The last entry with a node's version_id replaces change, modified_by and date even
// where it lacks them, which is why v1's date becomes undefined. v2 has no entry and keeps its own
// date. The non-object 7 becomes a node with every field undefined. Entries without version_id
// never attach.
TEST(VersionList, AttachChangelogEntries) {
  const JsVal nodes = J(R"([
      {"id":"v1","version":"1.0","isTip":false,"change":"node","author":"ann","date":"d0","x":1},
      {"id":"v2","version_kind":"incremental","date":"d2"}, 7])");
  const JsVal entries = J(R"([{"version_id":"v1","change":"first","date":"2024-01-01"},
      {"version_id":"v1","change":"second","modified_by":"bob"}, null,
      {"version":"1.1","change":"no id"}])");
  const std::string none = R"("parent_version_id":undefined,"version_seq":undefined,)"
                           R"("created_at":undefined,)";
  EXPECT_EQ(run("attachChangelogToNodes", {nodes, entries}),
            R"([{"id":"v1",)" + none +
                R"("version":"1.0","title":undefined,"isTip":false,"prior_lineage_id":undefined,)"
                R"("syncing":undefined,"historyCached":undefined,"change":"second",)"
                R"("version_kind":undefined,"modified_by":"bob","author":"ann","date":undefined},)"
                R"({"id":"v2",)" +
                none +
                R"("version":undefined,"title":undefined,"isTip":undefined,)"
                R"("prior_lineage_id":undefined,"syncing":undefined,"historyCached":undefined,)"
                R"("change":undefined,"version_kind":"incremental","modified_by":undefined,)"
                R"("author":undefined,"date":"d2"},)"
                R"({"id":undefined,)" +
                none +
                R"("version":undefined,"title":undefined,"isTip":undefined,)"
                R"("prior_lineage_id":undefined,"syncing":undefined,"historyCached":undefined,)"
                R"("change":undefined,"version_kind":undefined,"modified_by":undefined,)"
                R"("author":undefined,"date":undefined}])");
  // Non-array nodes give an empty list.
  EXPECT_EQ(run("attachChangelogToNodes", {J("null"), entries}), "[]");
}

// Joins each healed node's version with single spaces. Strings are printed raw and other values
// through show, so a non-object node prints "undefined".
std::string healed(const char* nodes) {
  std::string out;
  const Array list = heal_display_versions(J(nodes)).as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const JsVal& v = get(list[i], "version");
    out += (i ? " " : "") + (v.is_string() ? to_utf8(v.as_string()) : show(v));
  }
  return out;
}

// A child whose parent appears earlier gets the parent's minor number plus one (1.0 to 1.1). A
// replacement gets the next major with minor 0 (1.1 to 2.0).
TEST(VersionList, HealDisplayVersions) {
  EXPECT_EQ(
      healed(R"([{"id":"a","version":"1.0"},{"id":"b","parent_version_id":"a","version":"1.0"},
      {"id":"c","parent_version_id":"b","version":"1.0","version_kind":"replacement"}])"),
      "1.0 1.1 2.0");
  struct Case {
    const char* nodes;
    const char* want;
  } cases[] = {
      {R"([{"id":"a","version":"1.0"},{"id":"b","parent_version_id":"a","version":""}])", "1.0 "},
      {R"([{"id":"b","parent_version_id":"a","version":"3.3"},{"id":"a","version":"1.0"}])",
       "3.3 1.0"},  // a child before its parent keeps its number
      {R"([{"id":"b","parent_version_id":"zz","version":"3.3"}])", "3.3"},
      {R"([{"id":"a","version":""},{"id":"b","parent_version_id":"a","version":"5.0"}])", " 1.1"},
      {R"([{"id":1,"version":"2.0"},{"id":"x","parent_version_id":1,"version":"9.9",
          "version_kind":7}])",
       "2.0 2.1"},
      {R"([{"id":"a","version":"1.0"},{"id":"a","version":"4.0"},
          {"id":"b","parent_version_id":"a","version":"0"}])",
       "1.0 4.0 4.1"},
      {R"([{"id":"a","version":"1.9"},{"id":"b","parent_version_id":"a","version":"x"},
          {"id":"c","parent_version_id":"b","version":"x"}])",
       "1.9 1.10 1.11"},
      {R"([{"version":"2.0"},{"id":"b","parent_version_id":null,"version":"7.0"},5,null])",
       "2.0 7.0 undefined undefined"},
  };
  // An empty child version stays empty, while a child of an empty-version parent becomes 1.1. A
  // non-string version_kind counts as not a replacement. With a duplicate parent id the later node
  // (4.0) supplies the base. Minors count as integers, so 1.9 is followed by 1.10 and 1.11. A node
  // without an id, a null parent or a non-object is left alone.
  for (const Case& c : cases) EXPECT_EQ(healed(c.nodes), c.want) << c.nodes;
  // Number ids are found under same_id: -0 is 0, a later node with the id replaces the earlier.
  EXPECT_EQ(healed(R"([{"id":0,"version":"1.0"},{"id":0,"version":"3.0"},
      {"id":"b","parent_version_id":-0,"version":"x"},{"id":2,"version":"5.5"},
      {"id":"c","parent_version_id":2.0,"version":"x","version_kind":"replacement"}])"),
            "1.0 3.0 3.1 5.5 6.0");
  // Because ids are matched under same_id, a NaN parent id finds the NaN id, so 4.2 gives 4.3.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  JsVal nan_nodes = J(R"([{"version":"4.2"},{"id":"b","version":"x"}])");
  set_key(nan_nodes.as_array()[0], "id", JsVal::number(nan));
  set_key(nan_nodes.as_array()[1], "parent_version_id", JsVal::number(nan));
  const Array nan_healed = heal_display_versions(nan_nodes).as_array();
  EXPECT_EQ(show(get(nan_healed[1], "version")), R"("4.3")");
  // Nodes whose number is right are the input nodes, unchanged and in order.
  EXPECT_EQ(run("healDisplayVersions", {J(R"([{"id":"a","version":"1.0","k":1},"s"])")}),
            R"([{"id":"a","version":"1.0","k":1},"s"])");
  // A non-array input gives an empty list.
  EXPECT_EQ(run("healDisplayVersions", {J(R"({"a":1})")}), "[]");
}

// Candidates with an invalid id ("CON", "", a number, "a..b") or that are not objects are dropped.
// Leaves are candidates no other candidate names as parent, yet a two-node cycle still yields
// both. Kept and archived candidates are placed after the others. A kept leaf is left out of
// contenders when another contender exists, but not when all leaves are kept or archived. Equal
// created values fall back to id order, which makes a the tip in the first case. A parent of 5 or
// "" hides no candidate.
TEST(VersionList, ResolveCurrent) {
  struct Case {
    const char* candidates;
    const char* want;
  } cases[] = {
      {R"([{"id":"b","created":"2024"},{"id":"a","created":"2024"}])",
       R"({"tip":"a","leaves":["a","b"],"contenders":["a","b"],"altVersionExists":true})"},
      {R"([{"id":"root"},{"id":"k","parent":"root","kept":true,"created":"2025"},
          {"id":"n","parent":"root","created":"2024"}])",
       R"({"tip":"n","leaves":["n","k"],"contenders":["n"],"altVersionExists":true})"},
      {R"([{"id":"a","parent":"b"},{"id":"b","parent":"a"}])",
       R"({"tip":"a","leaves":["a","b"],"contenders":["a","b"],"altVersionExists":true})"},
      {R"([{"id":"CON"},{"id":""},{"id":5},"x",{"id":"a..b"},null])",
       R"({"tip":null,"leaves":[],"contenders":[],"altVersionExists":false})"},
      {R"([{"id":"a","archived":true,"created":"2025"},{"id":"b","created":"2020"}])",
       R"({"tip":"b","leaves":["b","a"],"contenders":["b","a"],"altVersionExists":true})"},
      {R"([{"id":"k","kept":true},{"id":"z","archived":1}])",
       R"({"tip":"k","leaves":["k","z"],"contenders":["k","z"],"altVersionExists":true})"},
      {R"([{"id":"v1"},{"id":"v2","parent":"v1","created":"b"},{"id":"v3","parent":"v2"}])",
       R"({"tip":"v3","leaves":["v3"],"contenders":["v3"],"altVersionExists":false})"},
      {R"([{"id":"v1","parent":5},{"id":"v2","parent":""}])",
       R"({"tip":"v1","leaves":["v1","v2"],"contenders":["v1","v2"],"altVersionExists":true})"},
      {R"("nope")", R"({"tip":null,"leaves":[],"contenders":[],"altVersionExists":false})"},
  };
  // altVersionExists is true only when more than one leaf remains.
  for (const Case& c : cases)
    EXPECT_EQ(run("resolveCurrent", {J(c.candidates)}), c.want) << c.candidates;
}

TEST(VersionList, OrderLineage) {
  // Items that are not objects, or that lack an id, appear as null in the ordered list. b comes
  // before c because, with equal seq, its created value sorts first.
  EXPECT_EQ(
      run("orderLineage", {J(R"([{"id":"c","seq":2,"created":"b"},{"id":"b","seq":2,"created":"a"},
                       {"id":"a","seq":"1"},{"seq":1},{"id":7,"seq":1,"created":"a"},5,
                       {"id":null,"seq":-1}])")}),
      R"([null,null,"a",null,7,"b","c"])");
  // A non-array input gives an empty list.
  EXPECT_EQ(run("orderLineage", {J("{}")}), "[]");
  // Ids compare by code unit, so "B" precedes "a" and "a" precedes "b".
  EXPECT_EQ(run("orderLineage", {J(R"([{"id":"b"},{"id":"a"},{"id":"B"}])")}), R"(["B","a","b"])");
}

// A revert text uses the trimmed version with a v prefix, and falls back to a generic text when
// the version is blank, not a string, or sits on a non-object. A commit text depends on the kind:
// scratch starts from a blank document, and any other kind, null included, is an update. A blank
// or non-string label drops the version number. isUserNote needs edited_by_user exactly true and a
// non-blank string change. canFoldFinalizeIntoSave needs a truthy version_pending and a parent
// that is null or "CON", an id resolveCurrent also drops; a real parent such as "v1" blocks it.
TEST(Versions, SmallTexts) {
  // One case: the rule name, its arguments as JSON texts and the expected output.
  struct Case {
    const char* rule;
    std::vector<const char*> args;
    const char* want;
  } cases[] = {
      {"buildRevertChangeText", {R"({"version":" 1.2 "})"}, R"("Restored from v1.2")"},
      {"buildRevertChangeText", {R"({"version":"  "})"}, R"("Restored an earlier version")"},
      {"buildRevertChangeText", {R"({"version":3})"}, R"("Restored an earlier version")"},
      {"buildRevertChangeText", {R"("1.2")"}, R"("Restored an earlier version")"},
      {"buildVersionCommitChangeText",
       {R"("scratch")", R"(" 3.0 ")"},
       R"("Started v3.0 from a blank document")"},
      {"buildVersionCommitChangeText",
       {R"("incremental")", R"("")"},
       R"("Updated to a new version")"},
      {"buildVersionCommitChangeText", {"null", R"("2.1")"}, R"("Updated to v2.1")"},
      {"buildVersionCommitChangeText",
       {R"("scratch")", "2"},
       R"("Started a new version from a blank document")"},
      {"isUserNote", {R"({"edited_by_user":true,"change":" x "})"}, "true"},
      {"isUserNote", {R"({"edited_by_user":1,"change":"x"})"}, "false"},
      {"isUserNote", {R"({"edited_by_user":true,"change":" \t"})"}, "false"},
      {"isUserNote", {R"({"edited_by_user":true,"change":["x"]})"}, "false"},
      {"isUserNote", {"null"}, "false"},
      {"canFoldFinalizeIntoSave", {R"({"version_pending":true,"parent_version_id":null})"}, "true"},
      {"canFoldFinalizeIntoSave", {R"({"version_pending":1,"parent_version_id":"CON"})"}, "true"},
      {"canFoldFinalizeIntoSave",
       {R"({"version_pending":true,"parent_version_id":"v1"})"},
       "false"},
      {"canFoldFinalizeIntoSave", {R"({"version_pending":false})"}, "false"},
      {"canFoldFinalizeIntoSave", {"[]"}, "false"},
  };
  // Parses each argument text into a value before calling the rule, so the argument count varies
  // by case.
  for (const Case& c : cases) {
    std::vector<JsVal> args;
    for (const char* a : c.args) args.push_back(J(a));
    EXPECT_EQ(run(c.rule, std::move(args)), c.want) << c.rule << " " << c.args[0];
  }
}

// Two manifests count as equal when title, overview and each step's instruction and image_caption
// match exactly, with no trimming. Extra keys are ignored. A missing caption, a missing step or a
// trailing space makes them differ. notes 5 against absent notes, and a step 1 against
// {"notes":null}, still match. Non-array steps count as empty, while a null or non-object manifest
// never matches.
TEST(Versions, UnconsumedNewVersion) {
  const char* a = R"({"title":"T","overview":"O","steps":[{"instruction":"i","notes":5},
                     {"instruction":"j","image_caption":"c"}]})";
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {a, R"({"title":"T","overview":"O","id":"x","steps":[{"instruction":"i"},
             {"instruction":"j","image_caption":"c","extra":1}]})",
       true},
      {a, R"({"title":"T","overview":"O","steps":[{"instruction":"i"},{"instruction":"j"}]})",
       false},
      {a, R"({"title":"T","overview":"O","steps":[{"instruction":"i"}]})", false},
      {a, R"({"title":"T ","overview":"O","steps":[{"instruction":"i"},
             {"instruction":"j","image_caption":"c"}]})",
       false},
      {R"({"steps":{}})", R"({"steps":[]})", true},
      {R"({"steps":[1]})", R"({"steps":[{"notes":null}]})", true},
      {"null", "{}", false},
      {"{}", "0", false},
      {"{}", "{}", true},
  };
  // Compares the rule's shown boolean with the expected one, labelled with the second manifest.
  for (const Case& c : cases)
    EXPECT_EQ(run("isUnconsumedNewVersion", {J(c.a), J(c.b)}), c.want ? "true" : "false") << c.b;
}

}  // namespace
}  // namespace morvid
