// Anchor groups: kept indices, ordering for a splice, partitioning a fragment, and the position
// and anchor look-ups.
#include <gtest/gtest.h>

#include <string>

#include "morvid/rules/call.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::run;

// Each expected value is the anchor's whole part minus the count of numeric entries in the removed
// list that lie below the anchor, clamped at 0. For example, 3.7 with [0, 1, 5] gives 3 − 2 = 1,
// and 2 with four zeros gives 2 − 4, clamped to 0. Strings and null in the list are skipped, a
// non-number anchor gives null, and a non-array list removes nothing.
TEST(KeptIndexFor, CountsRemovedPositionsBelowTheAnchor) {
  struct Case {
    const char* anchor;
    const char* removed;
    const char* want;
  } cases[] = {
      {"3.7", "[0, 1, 5]", "1"},
      {"3", R"([0, "1", null, 2.5, 3])", "1"},
      {"-0.5", "[]", "0"},  // +0, not -0
      {"-3", "[-1, -2]", "0"},
      {"2", "[0, 0, 0, 0]", "0"},
      {R"("3")", "[]", "null"},
      {"null", "[]", "null"},
      {"4", "{}", "4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("keptIndexFor", {J(c.anchor), J(c.removed)}), c.want) << c.anchor << c.removed;
}

// Removed [1, 2, 8] turns anchor 9 into kept index 9 − 3 = 6, and anchors 4 and 4.5 into 4 − 2 =
// 2. Numeric groups come first by descending anchor, equal anchors keep their input order and a
// stale keptIndex is overwritten. Groups with a non-number anchor follow as appends with a null
// kept index, and the bare 5 becomes an object with only those two keys.
TEST(OrderGroupsForSplice, NumericAnchorsDescendingThenTheRest) {
  EXPECT_EQ(run("orderGroupsForSplice",
                {J(R"([{"anchor":4,"n":1},{"anchor":"s","n":2},{"anchor":9,"n":3},5,
                       {"anchor":4,"n":4,"keptIndex":"old"},{"anchor":4.5,"n":5}])"),
                 J("[1, 2, 8]")}),
            R"([{"anchor":9,"n":3,"keptIndex":6,"mode":"insert"},)"
            R"({"anchor":4.5,"n":5,"keptIndex":2,"mode":"insert"},)"
            R"({"anchor":4,"n":1,"keptIndex":2,"mode":"insert"},)"
            R"({"anchor":4,"n":4,"keptIndex":2,"mode":"insert"},)"
            R"({"anchor":"s","n":2,"keptIndex":null,"mode":"append"},)"
            R"({"keptIndex":null,"mode":"append"}])");
  // A non-array group list yields an empty list.
  EXPECT_EQ(run("orderGroupsForSplice", {J(R"("groups")")}), "[]");
}

TEST(PartitionFragmentByAnchor, GroupsStepsUnderFilledAnchors) {
  JsVal input = J(R"({"fragment":{"steps":[{"n":0,"frame_path":"p0"},{"n":1},{"n":2,"frame_path":"p0"},
                                           {"n":3,"frame_path":"p3"},{"n":4,"frame_path":""}],
                                  "original_frames":[{"original_path":"p0","v":1},{"original_path":"p3"},
                                                     {"original_path":"p0","v":2}]}})");
  // stepAnchors [undefined, 4, undefined, null, 2]: steps 0-2 under 4, step 4 under 2, step 3 alone.
  Object& entries = input.as_object();
  // JSON text has no undefined, so the array with holes is built from values and appended to the
  // parsed object.
  entries.push_back(Entry{u"stepAnchors", JsVal::array({JsVal(), JsVal::number(4.9), JsVal(),
                                                         JsVal::null(), JsVal::number(2)})});
  // 4.9 is cut to 4. Numeric anchors come out ascending with the unanchored group last. Each group
  // lists a frame for every step that uses one: p0 twice, both times the later frame of that path
  // (v 2), while step 4's empty path gets none.
  EXPECT_EQ(run("partitionFragmentByAnchor", {input}),
            R"([{"anchor":2,"steps":[{"n":4,"frame_path":""}],"original_frames":[]},)"
            R"({"anchor":4,"steps":[{"n":0,"frame_path":"p0"},{"n":1},{"n":2,"frame_path":"p0"}],)"
            R"("original_frames":[{"original_path":"p0","v":2},{"original_path":"p0","v":2}]},)"
            R"({"anchor":null,"steps":[{"n":3,"frame_path":"p3"}],"original_frames":[{"original_path":"p3"}]}])");
}

// In the first case the set but out-of-range index 9 gives step 2 no anchor instead of inheriting
// 7, and frame anchor −3.5 comes out as 0. A fractional or string index, a non-number frame anchor
// or no key at all leaves steps unanchored, and a non-object fragment or input gives no groups.
TEST(PartitionFragmentByAnchor, AnchorsThroughFrameIndices) {
  struct Case {
    const char* input;
    const char* want;
  } cases[] = {
      // Step 0 unset takes the first set key (frame 1: anchor 7); step 2's index is out of range.
      {R"({"fragment":{"steps":["a","b","c","d"]},"stepFrameIdx":[null,1,9,0],"frameAnchors":[-3.5,7]})",
       R"([{"anchor":0,"steps":["d"],"original_frames":[]},{"anchor":7,"steps":["a","b"],"original_frames":[]},)"
       R"({"anchor":null,"steps":["c"],"original_frames":[]}])"},
      {R"({"fragment":{"steps":["a","b"]},"stepFrameIdx":[0.5,"0"],"frameAnchors":[1]})",
       R"([{"anchor":null,"steps":["a","b"],"original_frames":[]}])"},
      // No key set at all: one group without anchor.
      {R"({"fragment":{"steps":["a","b"]},"stepAnchors":[]})",
       R"([{"anchor":null,"steps":["a","b"],"original_frames":[]}])"},
      {R"({"fragment":{"steps":["a"]},"stepFrameIdx":[0],"frameAnchors":["x"]})",
       R"([{"anchor":null,"steps":["a"],"original_frames":[]}])"},
      {R"({"fragment":"x"})", "[]"},
      {R"(5)", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run("partitionFragmentByAnchor", {J(c.input)}), c.want) << c.input;
}

// The arguments are keys, kept indices, group and target. The result is the first position whose
// key structurally equals a truthy group member and whose kept index agrees with the target, both
// cut to whole numbers and clamped at 0; two non-finite values also agree. In the first case
// position 1 has 1 ≠ 3, so position 3 with 3.5 matches.
TEST(PlaceIndexInGroup, FirstKeyInTheGroupWithAnAgreeingKeptIndex) {
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {R"([["a","b","c","b"], [0, 1, 2, 3.5], ["b"], 3])", "3"},
      {R"([["a","b","c","b"], [0, 1, 2, 3.5], ["b"], 1.2])", "1"},
      // Neither finite: they agree.
      {R"([["a","b"], [0, "x"], ["b"], null])", "1"},
      {R"([["a","b"], [0], ["b"], null])", "1"},
      {R"([["a","b"], [0, 1], ["b"], null])", "-1"},
      // Negative kept indices clamp to 0.
      {R"([["a","b"], [0, -5], ["b"], -0.2])", "1"},
      // Structural membership: an equal Object matches; falsy keys never do.
      {R"([[{"k":[1]},0,""], [null,null,null], [{"k":[1]},0,""], null])", "0"},
      {R"([[0,"",null], [null,null,null], [0,"",null], null])", "-1"},
      {R"([["a"], [null], [], null])", "-1"},
      {R"([["a"], [null], "a", null])", "-1"},
      {R"(["a", [null], ["a"], null])", "-1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("placeIndexInGroup", J(c.args).as_array()), c.want) << c.args;
}

// Scalar keys are looked up under their text (5 as "5", true as "true") and an object key under
// "undefined"; an empty or null key gives null. Values are cut to whole numbers and clamped at 0
// (3.9 → 3, −2 → 0), while a string value, null or the infinite 1e400 gives null.
TEST(ResolveAnchorsByKey, LooksUpTheKeysText) {
  EXPECT_EQ(run("resolveAnchorsByKey",
                {J(R"(["a", 5, "", null, "b", "c", true, {}, "d"])"),
                 J(R"({"a":3.9,"5":-2,"":1,"null":1,"b":"4","c":null,"true":8,"undefined":6,"d":1e400})")}),
            "[3,0,null,null,null,null,8,6,null]");
  // An array as the map resolves nothing, and non-array keys give an empty list.
  EXPECT_EQ(run("resolveAnchorsByKey", {J(R"(["a"])"), J(R"([3])")}), "[null]");
  EXPECT_EQ(run("resolveAnchorsByKey", {J(R"({"a":1})"), J(R"({"a":1})")}), "[]");
}

// Among the first 2000 entries the empty string, the 4097-unit string and the number are dropped.
// The 4096-unit string and 1996 copies of "k" are kept, 1997 in all, and "after" is entry 2001, so
// it falls outside.
TEST(BeforeFramesOf, StringsOfOneTo4096UnitsAmongTheFirst2000) {
  Array list;
  list.push_back(JsVal::ascii(""));
  list.push_back(JsVal::string(Units(4097, u'x')));
  list.push_back(JsVal::number(1));
  list.push_back(JsVal::string(Units(4096, u'y')));
  for (int i = 4; i < 2000; ++i) list.push_back(JsVal::ascii("k"));
  list.push_back(JsVal::ascii("after"));
  Result<JsVal> r = call("beforeFramesOf", {obj({{"beforeFrames", JsVal::array(list)}})});
  ASSERT_TRUE(r.ok());
  const Array& out = r.value().as_array();
  ASSERT_EQ(out.size(), 1997u);
  EXPECT_EQ(out[0].as_string().size(), 4096u);
  EXPECT_TRUE(is_string_eq(out.back(), "k"));
  // A non-array beforeFrames or a non-object input gives an empty list.
  EXPECT_EQ(run("beforeFramesOf", {J(R"({"beforeFrames":"a"})")}), "[]");
  EXPECT_EQ(run("beforeFramesOf", {J(R"(["a"])")}), "[]");
}

}  // namespace
}  // namespace morvid
