// Merging imported steps into a document and splicing anchor groups.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "step_merge/step_merge.hpp"
#include "morvid/rules/call.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::run;
using testing::show;

// Five steps, the fourth a section header, two frames (one unused) and a warning.
constexpr const char* kDoc = R"({
  "title":"T",
  "steps":[{"id":"s1","step_number":1,"frame_path":"f/1.png"},
           {"id":"s2","step_number":2},
           {"id":"s3","step_number":"3"},
           {"id":"h","step_number":null,"is_section_header":true},
           {"id":"s4","step_number":4,"frame_path":"f/4.png"}],
  "original_frames":[{"original_path":"f/1.png","step_number":1},
                     {"original_path":"f/4.png","step_number":4},
                     {"original_path":"f/unused.png"}],
  "frames_dir":"doc-frames",
  "warnings":["old warning"]})";

// The fragment adds an ordinary step on a new frame and a section header marked by the number 1,
// and repeats the document's path "f/4.png" without any step of its own using it. Of its warnings
// only the import text carries over: "old warning" is already present and the last text is not an
// import warning.
constexpr const char* kFragment = R"({
  "steps":[{"instruction":"new","frame_path":"f/new.png"},{"is_section_header":1,"notes":5}],
  "original_frames":[{"original_path":"f/new.png","w":1},{"original_path":"f/4.png","from":"fragment"}],
  "frames_dir":"frag-frames",
  "warnings":["12 screenshots from the uploaded document could not be matched to a step.",
              "old warning", "not an import warning"]})";

// The step ids, numbers, frames' paths and numbers, and the other fields of a merge.
std::string summary(const JsVal& out) {
  const JsVal& doc = get(out, "doc");
  std::string s = "steps:";
  for (const JsVal& step : get(doc, "steps").as_array()) {
    const JsVal& id = get(step, "id");
    s += " " + (id.is_string() && !id.as_string().empty() && id.as_string()[0] == u'\0'
                    ? "~" + to_utf8(UnitsView(id.as_string()).substr(1))
                    : show(id)) +
         "=" + show(get(step, "step_number"));
  }
  s += " | frames:";
  for (const JsVal& f : get(doc, "original_frames").as_array())
    s += " " + show(get(f, "original_path")) + "=" + show(get(f, "step_number"));
  // afterStepNumber prints as undefined when the result has none, as a splice result does.
  s += " | dir=" + show(get(doc, "frames_dir")) + " warnings=" + show(get(doc, "warnings")) +
       " added=" + show(get(out, "addedCount")) + " after=" + show(get(out, "afterStepNumber"));
  // replaced shows only when true, so expectations for ordinary merges leave it out.
  if (is_true(get(out, "replaced"))) s += " replaced=true";
  return s;
}

std::string merge(const char* options, const char* ids = "[]", const char* doc = kDoc) {
  Result<JsVal> r = call("mergeSteps", {J(doc), J(kFragment), J(options), J(ids)});
  if (!r.ok()) return "refused " + r.refusal().code();
  return summary(r.value());
}

// Ordinary steps are renumbered 1, 2, … and headers, including the fragment's second step, get
// null. Only frames a step uses stay, in step order with that step's number, so "f/unused.png"
// drops out. afterStepNumber is the stored number of the ordinary step before the insertion point:
// 2.9 is cut to 2, giving 2, and index 4 lands after the header, after the step that held "3" as a
// string.
TEST(MergeSteps, PlacesTheFragmentByMode) {
  // The document's warning comes first, then the fragment's import warning; the fragment's
  // duplicate and non-import texts add nothing.
  const std::string warnings =
      R"(["old warning","12 screenshots from the uploaded document could not be matched to a step."])";
  struct Case {
    const char* options;
    std::string want;
  } cases[] = {
      // Insert at 2.9: after the second step.
      {R"({"mode":"insert","index":2.9})",
       R"(steps: "s1"=1 "s2"=2 ~mint:0=3 ~mint:1=null "s3"=4 "h"=null "s4"=5 | frames: "f/1.png"=1 "f/new.png"=3 "f/4.png"=5 | dir="doc-frames" warnings=)" +
           warnings + " added=2 after=2"},
      // -4 clamps to the front; nothing comes before it.
      {R"({"mode":"insert","index":-4})",
       R"(steps: ~mint:0=1 ~mint:1=null "s1"=2 "s2"=3 "s3"=4 "h"=null "s4"=5 | frames: "f/new.png"=1 "f/1.png"=2 "f/4.png"=5 | dir="doc-frames" warnings=)" +
           warnings + " added=2 after=0"},
      // Insert after the header: the stored number of the ordinary step before it, as stored.
      {R"({"mode":"insert","index":4})",
       R"(steps: "s1"=1 "s2"=2 "s3"=3 "h"=null ~mint:0=4 ~mint:1=null "s4"=5 | frames: "f/1.png"=1 "f/new.png"=4 "f/4.png"=5 | dir="doc-frames" warnings=)" +
           warnings + R"( added=2 after="3")"},
      // A String index, and every other mode, appends.
      {R"({"mode":"insert","index":"3"})",
       R"(steps: "s1"=1 "s2"=2 "s3"=3 "h"=null "s4"=4 ~mint:0=5 ~mint:1=null | frames: "f/1.png"=1 "f/4.png"=4 "f/new.png"=5 | dir="doc-frames" warnings=)" +
           warnings + " added=2 after=4"},
      {R"({"mode":"insert","index":true})",
       R"(steps: "s1"=1 ~mint:0=2 ~mint:1=null "s2"=3 "s3"=4 "h"=null "s4"=5 | frames: "f/1.png"=1 "f/new.png"=2 "f/4.png"=5 | dir="doc-frames" warnings=)" +
           warnings + " added=2 after=1"},
      {R"({"mode":"insert","index":null})",
       R"(steps: ~mint:0=1 ~mint:1=null "s1"=2 "s2"=3 "s3"=4 "h"=null "s4"=5 | frames: "f/new.png"=1 "f/1.png"=2 "f/4.png"=5 | dir="doc-frames" warnings=)" +
           warnings + " added=2 after=0"},
      {R"("insert")",
       R"(steps: "s1"=1 "s2"=2 "s3"=3 "h"=null "s4"=4 ~mint:0=5 ~mint:1=null | frames: "f/1.png"=1 "f/4.png"=4 "f/new.png"=5 | dir="doc-frames" warnings=)" +
           warnings + " added=2 after=4"},
      // Replace: the fragment alone, its frames and its folder.
      {R"({"mode":"replace"})",
       R"(steps: ~mint:0=1 ~mint:1=null | frames: "f/new.png"=1 | dir="frag-frames" warnings=)" + warnings +
           " added=2 after=0 replaced=true"},
  };
  // An index of true places the fragment as 1 would and null as 0 would, while a string index, a
  // bare "insert" string or a missing mode appends after the last step, numbered 4.
  for (const Case& c : cases) EXPECT_EQ(merge(c.options), c.want) << c.options;
}

// The fragment's "f/4.png" frame replaces the document's because it comes later, and it stays only
// because document step s4 uses that path; step_number is appended after the frame's own keys.
TEST(MergeSteps, TheLaterFrameOfAPathWinsOnlyWhenUsed) {
  // "f/4.png" is in the document and the fragment: the fragment's frame is the one listed.
  Result<JsVal> r = call("mergeSteps", {J(kDoc), J(kFragment), J("{}"), J("[]")});
  ASSERT_TRUE(r.ok());
  const Array& frames = get(get(r.value(), "doc"), "original_frames").as_array();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(show(frames[1]), R"({"original_path":"f/4.png","from":"fragment","step_number":4})");
  EXPECT_EQ(show(frames[2]), R"({"original_path":"f/new.png","w":1,"step_number":5})");
}

TEST(MergeSteps, ProvisionalIdsAreReplacedByPosition) {
  // Ids of length 6 reach the first fragment step (position 5) only; position 6 keeps its mark.
  EXPECT_EQ(merge("{}", R"(["a","b","c","d","e","ID5"])"),
            R"(steps: "s1"=1 "s2"=2 "s3"=3 "h"=null "s4"=4 "ID5"=5 ~mint:1=null | frames: "f/1.png"=1 "f/4.png"=4 "f/new.png"=5 | dir="doc-frames" warnings=["old warning","12 screenshots from the uploaded document could not be matched to a step."] added=2 after=4)");
  // Any value in ids replaces a provisional id at its position, not only strings: [1] becomes step
  // 6's id, while the real ids at positions 0 to 4 stay despite the zeros.
  Result<JsVal> r = call("mergeSteps", {J(kDoc), J(kFragment), J("{}"), J(R"([0,0,0,0,0,"x",[1]])")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(show(get(get(get(r.value(), "doc"), "steps").as_array()[6], "id")), "[1]");
}

// Both mergeSteps and spliceGroups refuse with bad-ids when ids is missing or not an array, even
// when it is a string holding an array's JSON.
TEST(MergeSteps, IdsMustBeAnArray) {
  EXPECT_EQ(run("mergeSteps", {J(kDoc), J(kFragment), J("{}")}), "error:bad-ids");
  EXPECT_EQ(run("mergeSteps", {J(kDoc), J(kFragment), J("{}"), J(R"("[]")")}), "error:bad-ids");
  EXPECT_EQ(run("spliceGroups", {J(kDoc), J("[]"), J("{}"), J("{}")}), "error:bad-ids");
}

TEST(MergeSteps, JunkDocumentsAndSteps) {
  // A String document becomes an empty one; non-Object steps become bare numbers; a document
  // whose "warnings" stay empty keeps its own value.
  EXPECT_EQ(run("mergeSteps", {J(R"("doc")"), J(R"({"steps":[5]})"), JsVal(), J("[]")}),
            R"({"doc":{"steps":[{"id":"\u0000mint:0","step_number":1,"instruction":"","notes":"","image_caption":"",)"
            R"("has_screenshot":false,"crop_hint":null,"is_section_header":false,"annotations":[]}],"original_frames":[],"frames_dir":""},)"
            R"("addedCount":1,"afterStepNumber":0,"replaced":false})");
  // Non-object document steps become objects holding only their new number; document steps are not
  // filled out to the full shape as fragment steps are. frames_dir 0 gives way to the fragment's
  // "F", a non-array fragment warnings value is ignored, and new keys follow the document's
  // existing ones.
  EXPECT_EQ(run("mergeSteps", {J(R"({"warnings":[],"steps":[[1],"x",null,{"is_section_header":1}],"frames_dir":0})"),
                               J(R"({"frames_dir":"F","warnings":"w"})"), JsVal(), J("[]")}),
            R"({"doc":{"warnings":[],"steps":[{"step_number":1},{"step_number":2},{"step_number":3},)"
            R"({"is_section_header":1,"step_number":null}],"frames_dir":"F","original_frames":[]},)"
            R"("addedCount":0,"afterStepNumber":0,"replaced":false})");
}

// The step with frame_path 0 uses no frame, so frame "0" drops out. Frames follow the order of the
// steps using them, and a frame that already has step_number keeps the key in place with the new
// value, as 9 becomes 2.
TEST(MergeSteps, FramePathsAreLookedUpByTheirText) {
  // The host looks a frame up under String(frame_path) for scalars and under "undefined" for
  // anything else. A frame used twice is listed twice, each with its step's number.
  EXPECT_EQ(run("mergeSteps", {J(R"({"steps":[{"frame_path":{}},{"frame_path":7},{"frame_path":0},{"frame_path":"7"}],
                                     "original_frames":[{"step_number":9,"original_path":"7"},{"original_path":"undefined"},
                                                        {"original_path":"0"}]})"),
                               JsVal(), JsVal(), J("[]")}),
            R"({"doc":{"steps":[{"frame_path":{},"step_number":1},{"frame_path":7,"step_number":2},)"
            R"({"frame_path":0,"step_number":3},{"frame_path":"7","step_number":4}],)"
            R"("original_frames":[{"original_path":"undefined","step_number":1},{"step_number":2,"original_path":"7"},)"
            R"({"step_number":4,"original_path":"7"}],"frames_dir":""},"addedCount":0,"afterStepNumber":0,"replaced":false})");
}

// Document warnings are deduplicated by structural equality, so the second {"a":1} and the second
// "x" go. The fragment's {"a":1} adds nothing, and of its two identical import texts one remains.
TEST(MergeSteps, WarningsAreKeptOnceByValue) {
  JsVal doc = J(R"({"warnings":[{"a":1},{"a":1},"x","x",[1,2]]})");
  JsVal fragment = J(R"({"warnings":[{"a":1},"3 screenshot from the uploaded document could not be matched to a step. More.",
                                   "3 screenshot from the uploaded document could not be matched to a step. More."]})");
  Array ids;
  JsVal out = merge_steps_js(std::move(doc), fragment, JsVal(), ids);
  EXPECT_EQ(show(get(get(out, "doc"), "warnings")),
            R"([{"a":1},"x",[1,2],"3 screenshot from the uploaded document could not be matched to a step. More."])");
  // NaN warnings count as equal to each other.
  Array nan_list{JsVal::number(std::nan("")), JsVal::number(std::nan(""))};
  JsVal nan_doc = obj({{"warnings", JsVal::array(nan_list)}});
  EXPECT_EQ(show(get(get(merge_steps_js(std::move(nan_doc), JsVal(), JsVal(), ids), "doc"), "warnings")),
            "[NaN]");
}

// The second argument becomes the id, and step_number is 0. A non-string instruction becomes "",
// non-array annotations become [], a numeric crop_hint becomes null while an array one stays, and
// "yes" as is_section_header becomes true. With has_screenshot absent, an edited_path gives true,
// but an explicit false stays false. Empty path fields and unknown keys such as extra are dropped,
// and a non-object step gives the bare shape.
TEST(NormalizeFragmentStep, KeepsTheStepShape) {
  struct Case {
    const char* step;
    const char* want;
  } cases[] = {
      {R"({"edited_path":"e.png","crop_hint":5,"extra":1,"instruction":7,"annotations":{}})",
       R"({"id":"ID","step_number":0,"instruction":"","notes":"","image_caption":"","has_screenshot":true,)"
       R"("crop_hint":null,"is_section_header":false,"annotations":[],"edited_path":"e.png"})"},
      {R"({"has_screenshot":false,"frame_path":"f","screenshot_b64":"","image_b64":"b","crop_hint":[1],
          "is_section_header":"yes","annotations":[{"k":1}],"notes":"n"})",
       R"({"id":"ID","step_number":0,"instruction":"","notes":"n","image_caption":"","has_screenshot":false,)"
       R"("crop_hint":[1],"is_section_header":true,"annotations":[{"k":1}],"frame_path":"f","image_b64":"b"})"},
      {R"([1,2])",
       R"({"id":"ID","step_number":0,"instruction":"","notes":"","image_caption":"","has_screenshot":false,)"
       R"("crop_hint":null,"is_section_header":false,"annotations":[]})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("normalizeFragmentStep", {J(c.step), J(R"("ID")")}), c.want) << c.step;
}

// An import warning is an ASCII digit count, one space, "screenshot" or "screenshots" and the
// fixed tail with its final period, optionally followed by more text. The one text about skipped
// images also counts, but only with its em dash; a hyphen version or a non-string does not.
TEST(IsImportWarning, OnlyTheTwoImportTexts) {
  const std::string tail = " from the uploaded document could not be matched to a step.";
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"12 screenshots" + tail, true},
      {"1 screenshot" + tail + " And more.", true},
      {"twelve screenshots" + tail, false},
      {"12 screenshot(s)" + tail, false},
      {"12  screenshots" + tail, false},
      {"\xd9\xa1\xd9\xa2 screenshots" + tail, false},  // Arabic-Indic digits
      {"12 screenshots" + tail.substr(0, tail.size() - 1), false},
      {"Some images in the uploaded file were not included \xe2\x80\x94 it has more images than Morvid "
       "imports at once. Add any that are missing by hand.",
       true},
      {"Some images in the uploaded file were not included - it has more images than Morvid "
       "imports at once. Add any that are missing by hand.",
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("isImportWarning", {JsVal::utf8(c.text)}), c.want ? "true" : "false") << c.text;
  EXPECT_EQ(run("isImportWarning", {JsVal::number(12)}), "false");
}

// Seeded documents and groups: a splice of G groups equals G successive merges with the counter
// carried over and the ids replaced once at the end; every merge keeps exactly the used frames.
TEST(SpliceGroups, EqualsSuccessiveMerges) {
  // A fixed seed makes every round repeat identically, so a failing round number can be traced
  // again.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 40; ++round) {
    Array steps, frames;
    // Up to 7 steps share paths d0 to d3, so a document often has several frames for one path, and
    // about one step in five is a header.
    const int n = pick(8);
    for (int i = 0; i < n; ++i) {
      const std::string path = "d" + std::to_string(pick(4));
      steps.push_back(obj({{"id", JsVal::ascii("s" + std::to_string(i))},
                           {"is_section_header", JsVal::boolean(pick(5) == 0)},
                           {"frame_path", JsVal::ascii(path)}}));
      frames.push_back(obj({{"original_path", JsVal::ascii(path)}, {"n", JsVal::number(i)}}));
    }
    JsVal doc = obj({{"steps", JsVal::array(steps)}, {"original_frames", JsVal::array(frames)}});
    Array groups;
    const int g = pick(4);
    for (int k = 0; k < g; ++k) {
      Array gs, gf;
      for (int i = pick(3); i >= 0; --i) {
        // Group paths come from d or g, so a group's frames sometimes share a path with the
        // document's and sometimes are new.
        const std::string path = (pick(2) ? "d" : "g") + std::to_string(pick(4));
        gs.push_back(obj({{"frame_path", JsVal::ascii(path)}}));
        gf.push_back(obj({{"original_path", JsVal::ascii(path)}, {"group", JsVal::number(k)}}));
      }
      // Three groups in four get a numeric anchor from −2 to 7, which order_groups turns into
      // insert positions; the rest get "x" and append.
      JsVal anchor = pick(4) ? JsVal::number(pick(10) - 2) : JsVal::ascii("x");
      groups.push_back(obj({{"anchor", anchor},
                            {"steps", JsVal::array(gs)},
                            {"original_frames", JsVal::array(gf)}}));
    }
    JsVal source = obj({{"frames_dir", JsVal::ascii("S")}});
    Array ids;
    for (int i = pick(12); i > 0; --i) ids.push_back(JsVal::ascii("id" + std::to_string(i)));
    JsVal ordered = order_groups(JsVal::array(groups), J("[1, 3]"));

    JsVal spliced = splice_groups_js(doc, ordered, source, ids);

    // The counter runs across all merges so provisional ids stay distinct from group to group, as
    // the splice is expected to keep them.
    std::size_t counter = 0;
    JsVal current = doc;
    for (const JsVal& grp : ordered.as_array()) {
      const FragmentParts parts{get(grp, "steps"), get(grp, "original_frames"), get(source, "frames_dir"),
                                UNDEF};
      // Each group merges as an insert at its kept index, or as an append when order_groups marked
      // it so.
      JsVal options = obj({{"mode", is_string_eq(get(grp, "mode"), "append") ? JsVal::ascii("append")
                                                                             : JsVal::ascii("insert")},
                           {"index", get(grp, "keptIndex")}});
      current = merge_steps(std::move(current), parts, options, counter).doc;
      // Exactly the frames that some step uses, one per using step.
      std::size_t using_steps = 0;
      for (const JsVal& s : get(current, "steps").as_array())
        using_steps += truthy(get(s, "frame_path"));
      EXPECT_EQ(get(current, "original_frames").as_array().size(), using_steps);
    }
    // Provisional ids are replaced only once, after the last merge, which the splice is expected
    // to match.
    with_minted_ids(current, ids);
    EXPECT_EQ(show(get(spliced, "doc")), show(current)) << "round " << round;
    // Ordinary steps are numbered 1..k, and no provisional id is left where "ids" reach.
    double k = 0;
    const Array& out_steps = get(get(spliced, "doc"), "steps").as_array();
    for (std::size_t i = 0; i < out_steps.size(); ++i) {
      const JsVal& s = out_steps[i];
      // With no groups the document stays as built, without step numbers, so no numbering check
      // applies.
      if (groups.empty()) break;
      if (!truthy(get(s, "is_section_header"))) {
        EXPECT_EQ(show(get(s, "step_number")), show(JsVal::number(++k)));
      }
      const Units* id = get(s, "id").if_string();
      if (i < ids.size()) {
        // Positions that ids reach must no longer hold a provisional id, which starts with U+0000.
        EXPECT_FALSE(id && !id->empty() && (*id)[0] == u'\0');
      }
    }
  }
}

// The first group inserts one step at kept index 2, after s2, and takes id 3 from position 2 of
// ids. The append then adds two steps after s4, now numbered 5, which take ids 7 and 8. The
// source's frames_dir and warnings go unused, and the splice result has no afterStepNumber of its
// own.
TEST(SpliceGroups, PlacementsAndAnUnchangedDocumentWithoutGroups) {
  JsVal groups = J(R"([{"anchor":2,"keptIndex":2,"mode":"insert","steps":[{"instruction":"a"}]},
                       {"anchor":"x","keptIndex":null,"mode":"append","steps":[{"instruction":"b"},{}]}])");
  Result<JsVal> r = call("spliceGroups", {J(kDoc), groups, J(R"({"frames_dir":"S","warnings":["x"]})"),
                                          J(R"([1,2,3,4,5,6,7,8,9])")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(show(get(r.value(), "placements")),
            R"([{"anchor":2,"index":2,"addedCount":1,"afterStepNumber":2},)"
            R"({"anchor":"x","index":null,"addedCount":2,"afterStepNumber":5}])");
  EXPECT_EQ(show(get(r.value(), "addedCount")), "3");
  EXPECT_EQ(summary(r.value()),
            R"(steps: "s1"=1 "s2"=2 3=3 "s3"=4 "h"=null "s4"=5 7=6 8=7 | frames: "f/1.png"=1 "f/4.png"=5 | dir="doc-frames" warnings=["old warning"] added=3 after=undefined)");
  // A non-array group list leaves even a string document untouched, with no placements.
  EXPECT_EQ(run("spliceGroups", {J(R"("doc")"), J("{}"), JsVal(), J("[]")}),
            R"({"doc":"doc","addedCount":0,"placements":[]})");
}

}  // namespace
}  // namespace morvid
