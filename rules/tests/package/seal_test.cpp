// The seal plan: frame naming (safe bases, lower-case uniqueness, shared sources), dropped
// references, the edited-image placeholder, the visiting order and the type checks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "morvid/rules/json.hpp"
#include "oracle.hpp"
#include "package/seal.hpp"
#include "morvid/rules/codes.hpp"
#include "test_util.hpp"

namespace morvid::pkg {
namespace {

using testing::J;
using testing::U;

// Answers from a table; a path not in it is missing with reason "missing". Records the asks.
class TableFrames : public FrameSource {
 public:
  // Answers are keyed by the exact path units.
  std::map<Units, FrameAnswer> answers;
  // Every lookup is appended in call order, repeats included, so tests can check the visiting
  // order.
  std::vector<Units> asked;

  // found records a found frame as its source and file name.
  void found(std::string_view path, std::string_view source, std::string_view name) {
    answers[U(path)] = FrameFound{U(source), U(name)};
  }
  // A path with no table entry answers missing with the reason "missing".
  FrameAnswer look_up(UnitsView p) override {
    asked.emplace_back(p);
    auto it = answers.find(Units(p));
    if (it == answers.end()) return FrameMissing{ascii_units("missing")};
    return it->second;
  }
};

// pairs joins each pair as "a=b;" in list order.
std::string pairs(const std::vector<std::pair<Units, Units>>& v) {
  std::string out;
  for (const auto& [a, b] : v) out += to_utf8(a) + "=" + to_utf8(b) + ";";
  return out;
}

// Every "framebase" row in the host's path cases must match, and more than 2000 rows are required.
TEST(SealFrameBase, AgreesWithTheHostsSplitOnSeededNames) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("path-cases")) {
    if (!is_string_eq(get(c, "op"), "framebase")) continue;
    EXPECT_EQ(safe_frame_base(get(c, "name").as_string()), get(c, "out").as_string())
        << testing::show(c);
    ++checked;
  }
  EXPECT_GT(checked, 2000);
}

// Lengths are bounded at 200 units. A 300-character stem before ".png" is cut to 196, giving 196 +
// 4 = 200, yet a 255-character name that is already safe stays whole. Unsafe characters become
// "_", and leading dots are removed.
TEST(SealFrameBase, Cases) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"shot.png", "shot.png"},
      {"", "frame"},
      {"...", "frame"},
      {".hidden.png", "hidden.png"},
      {"a/b:c\\d~e.png", "a_b_c_d_e.png"},
      {std::string(300, 'x') + ".png", std::string(196, 'x') + ".png"},
      {std::string(255, 'x'), std::string(255, 'x')},  // safe as it is: kept whole
      {std::string(256, 'x'), std::string(200, 'x')},
      {"a." + std::string(30, 'e') + "~", "a." + std::string(19, 'e')},  // extension kept to 20
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(safe_frame_base(U(c.in))), c.out) << c.in;
  // Cutting counts units, so a surrogate pair can be split; the name is still used.
  Units astral = u"x";
  // The input has "x", 149 surrogate pairs, "~" and ".png". Its 300-unit stem is cut to 196 units:
  // "x", 97 pairs and the high surrogate of the 98th.
  for (int i = 0; i < 149; ++i) astral += u"\U0001F600";
  const Units cut = safe_frame_base(astral + u"~.png");
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.substr(195), Units(u"\xD83D.png"));
}

// "Shot.png" and "shot.png" collide once lower-cased, so the second gets the "1_" prefix.
// "1-again.png" shares source /real/1.png and so reuses frames/1.png. The missing gone.png is
// dropped together with its edited path.
TEST(SealPlan, NamesSharedCaseFoldedAndDropped) {
  JsVal doc = J(R"({"title":"T","frames_dir":"/f","original_frames":[
      {"original_path":"/f/1.png","display_path":"/f/1d.png"}],
    "steps":[{"frame_path":"/f/1.png"},{"frame_path":"/f/Shot.png"},{"frame_path":"/f/shot.png"},
             {"frame_path":"/f/gone.png","edited_path":"/f/gone-edit.png"},
             {"frame_path":"/f/1-again.png"},"text",{"annotated_path":""}]})");
  TableFrames src;
  src.found("/f/1.png", "/real/1.png", "1.png");
  src.found("/f/1d.png", "/real/1d.png", "1d.png");
  src.found("/f/Shot.png", "/real/Shot.png", "Shot.png");
  src.found("/f/shot.png", "/real/shot.png", "shot.png");
  src.found("/f/1-again.png", "/real/1.png", "other-name.png");  // same source: same entry
  Result<SealPlan> plan = seal_plan(doc, src);
  ASSERT_TRUE(plan.ok()) << plan.refusal().code();
  EXPECT_EQ(pairs(plan.value().frames),
            "frames/1.png=/real/1.png;frames/1d.png=/real/1d.png;frames/Shot.png=/real/Shot.png;"
            "frames/1_shot.png=/real/shot.png;");
  // frames_dir is looked up too, but a missing one is not reported.
  EXPECT_EQ(pairs(plan.value().dropped), "/f/gone.png=missing;/f/gone-edit.png=missing;");
  std::string asked;
  for (const Units& a : src.asked) asked += to_utf8(a) + " ";
  // The asks run through original_frames, then each step's frame and edited paths, then
  // frames_dir. /f/1.png is asked twice because answers are not cached.
  EXPECT_EQ(asked,
            "/f/1.png /f/1d.png /f/1.png /f/Shot.png /f/shot.png /f/gone.png /f/gone-edit.png "
            "/f/1-again.png /f ");
  // The document is rewritten in place: frames_dir is emptied, the missing frame's path is
  // emptied, and its edit points at the placeholder. The manifest is the pretty form of that
  // rewritten document.
  EXPECT_EQ(to_utf8(plan.value().manifest), stringify_pretty(doc));
  EXPECT_EQ(testing::show(doc),
            R"({"title":"T","frames_dir":"","original_frames":[{"original_path":"frames/1.png",)"
            R"("display_path":"frames/1d.png"}],"steps":[{"frame_path":"frames/1.png"},)"
            R"({"frame_path":"frames/Shot.png"},{"frame_path":"frames/1_shot.png"},)"
            R"({"frame_path":"","edited_path":"frames/edited-unavailable"},)"
            R"({"frame_path":"frames/1.png"},"text",{"annotated_path":""}]})");
}

// In the expected names, the first "SHOT.png" keeps its name and each later case-insensitive clash
// takes the next counter, up to "2999_shot.png". The unanswered "/x" is dropped, which leaves
// exactly 3000 frames.
TEST(SealPlan, TheSameNameThousandsOfTimesTakesTheNextCounter) {
  JsVal doc = J(R"({"steps":[]})");
  Array& steps = find(doc, "steps")->as_array();
  TableFrames src;
  for (int i = 0; i < 3000; ++i) {
    const std::string p = "/f/" + std::to_string(i);
    steps.push_back(obj({{"frame_path", JsVal::utf8(p)}}));
    src.found(p, "/src/" + std::to_string(i), i % 2 ? "shot.png" : "SHOT.png");
  }
  // A name that a later counter would also produce is already taken by a real file.
  steps.push_back(obj({{"frame_path", JsVal::ascii("/x")}}));
  Result<SealPlan> plan = seal_plan(doc, src);
  ASSERT_TRUE(plan.ok());
  const auto& frames = plan.value().frames;
  ASSERT_EQ(frames.size(), 3000u);
  EXPECT_EQ(to_utf8(frames[0].first), "frames/SHOT.png");
  EXPECT_EQ(to_utf8(frames[1].first), "frames/1_shot.png");
  EXPECT_EQ(to_utf8(frames[2999].first), "frames/2999_shot.png");

  // A file literally named "2_shot.png" takes that name first; the counter skips it.
  JsVal doc2 = J(R"({"steps":[{"frame_path":"a"},{"frame_path":"b"},{"frame_path":"c"},
                              {"frame_path":"d"}]})");
  TableFrames src2;
  src2.found("a", "1", "2_Shot.png");
  src2.found("b", "2", "shot.png");
  src2.found("c", "3", "shot.png");
  src2.found("d", "4", "Shot.png");
  Result<SealPlan> plan2 = seal_plan(doc2, src2);
  ASSERT_TRUE(plan2.ok());
  EXPECT_EQ(pairs(plan2.value().frames),
            "frames/2_Shot.png=1;frames/shot.png=2;frames/1_shot.png=3;frames/3_Shot.png=4;");
}

// A wrong type at the top level or in the lists the seal reads is a type error. A string
// original_frames with a numeric steps passes, as do a top-level array and a number.
TEST(SealPlan, TypeErrorsAndFailures) {
  TableFrames src;
  const struct {
    const char* doc;
    const char* out;
  } cases[] = {
      {"null", "type-error"},
      {R"({"steps":"x"})", "type-error"},  // the seal reads steps' edited paths too
      {R"({"steps":true})", "type-error"},
      {R"({"steps":{}})", "type-error"},
      {R"({"original_frames":1})", "type-error"},
      {R"({"original_frames":"x","steps":0})", "ok"},  // a String list is skipped when rewriting
      {"[1,2]", "ok"},
      {"7", "ok"},
  };
  for (const auto& c : cases) {
    JsVal doc = J(c.doc);
    Result<SealPlan> plan = seal_plan(doc, src);
    EXPECT_EQ(plan.ok() ? "ok" : plan.refusal().code(), c.out) << c.doc;
  }
  // A failing source fails the seal with its code.
  src.answers[U("p")] = FrameFailed{code::frame_missing};
  JsVal doc = J(R"({"steps":[{"frame_path":"p"}]})");
  Result<SealPlan> plan = seal_plan(doc, src);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.refusal().code(), "missing");
}

// The visiting order is fixed whatever the key order: original_path and display_path, then each
// step's frame_path, annotated_path and edited_path, then frames_dir. Null steps, non-string
// values and empty strings are skipped. An empty result from the rewriter is written as "".
TEST(RewriteFramePaths, FieldOrderAndEmptyResults) {
  JsVal doc = J(R"({"frames_dir":"d","steps":[{"edited_path":"e","frame_path":"f","x":"y",
      "annotated_path":"a"},null,{"frame_path":""},{"frame_path":5}],
      "original_frames":[{"display_path":"dp","original_path":"op"}]})");
  std::string seen;
  // A null result means the walk finished without a refusal.
  ASSERT_FALSE(rewrite_frame_paths(doc, [&](UnitsView v) -> Result<Units> {
    seen += to_utf8(v) + " ";
    return v == u"f" ? Units() : Units(v) + u"!";
  }));
  EXPECT_EQ(seen, "op dp f a e d ");
  EXPECT_EQ(testing::show(doc),
            R"({"frames_dir":"d!","steps":[{"edited_path":"e!","frame_path":"","x":"y",)"
            R"("annotated_path":"a!"},null,{"frame_path":""},{"frame_path":5}],)"
            R"("original_frames":[{"display_path":"dp!","original_path":"op!"}]})");
  // The rewriter's refusal stops the walk.
  JsVal doc2 = J(R"({"steps":[{"frame_path":"a"},{"frame_path":"b"}]})");
  int calls = 0;
  auto r = rewrite_frame_paths(doc2, [&](UnitsView) -> Result<Units> {
    ++calls;
    return Refusal::skip(code::case_fold_length);
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code(), "case-fold-length");
  // A single call shows that the first refusal ends the walk and is returned.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace morvid::pkg
