// Step images through the dispatcher: inline texts, sources in their order, image types (also
// against the host's own lower-casing), and frame paths by id, number and position.
#include <gtest/gtest.h>

#include "oracle.hpp"
#include "documents/step_image.hpp"
#include "morvid/rules/codes.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::run;

// inlineImageB64 takes the first non-empty string inline field, so an empty image_data falls
// through to screenshot_b64. It strips a lower-case "data:" prefix up to the comma. Text with no
// comma, or starting "Data:", is kept whole.
TEST(StepImageInline, FieldsAndDataUris) {
  const struct {
    const char* rule;
    const char* step;
    const char* out;
  } cases[] = {
      {"inlineImageB64", R"({"image_data":"","screenshot_b64":"AAAA"})", R"("AAAA")"},
      {"inlineImageB64", R"({"image_data":"data:image/jpeg;base64,QUJD"})", R"("QUJD")"},
      {"inlineImageB64", R"({"image_b64":"data:nocomma"})", R"("data:nocomma")"},
      {"inlineImageB64", R"({"image_b64":"Data:a,b"})", R"("Data:a,b")"},
      {"inlineImageB64", R"({"image_data":5,"image_b64":"x"})", R"("x")"},
      {"inlineImageB64", R"(["image_data"])", "null"},
      {"inlineImageB64", "null", "null"},
      {"inlineImageDataUri", R"({"image_data":"data:image/jpeg;base64,QUJD"})",
       R"("data:image/jpeg;base64,QUJD")"},
      {"inlineImageDataUri", R"({"image_data":"QUJD"})", R"("data:image/png;base64,QUJD")"},
      {"inlineImageDataUri", "{}", "null"},
      // An inline text that is empty after its comma is still found.
      {"hasInlineImage", R"({"image_data":"data:x,"})", "true"},
      {"hasInlineImage", R"({"image_data":""})", "false"},
      {"hasEditedImage", R"({"image_data":"data:x,"})", "true"},
      {"hasEditedImage", R"({"edited_path":"e.png"})", "true"},
      {"hasEditedImage", R"({"edited_path":"","annotated_path":"a"})", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.rule, {J(c.step)}), c.out) << c.rule << " " << c.step;
  // A String argument is JSON text.
  EXPECT_EQ(run("inlineImageB64", {JsVal::ascii(R"({"image_b64":"Zg=="})")}), R"("Zg==")");
  EXPECT_EQ(run("inlineImageB64", {JsVal::ascii("{")}), "error:bad-json");
}

// An edited path comes before an annotated one, and with an edited path neither the inline image
// nor the frame is listed. An annotated path alone is followed by the frame. An inline image alone
// stands in place of the frame.
TEST(StepImageSources, Order) {
  const JsVal frame = JsVal::ascii("f.png");
  EXPECT_EQ(run("stepImageSources",
                {J(R"({"edited_path":"e","annotated_path":"a","image_data":"data:x,"})"), frame}),
            R"([{"kind":"edited","path":"e"},{"kind":"annotated","path":"a"}])");
  EXPECT_EQ(run("stepImageSources", {J(R"({"annotated_path":"a"})"), frame}),
            R"([{"kind":"annotated","path":"a"},{"kind":"frame","path":"f.png"}])");
  EXPECT_EQ(run("stepImageSources", {J(R"({"image_b64":"QQ"})"), frame}),
            R"([{"kind":"inline","b64":"QQ"}])");
  // The frame path is copied whatever its kind; a falsy one gives no record.
  EXPECT_EQ(run("stepImageSources", {J("{}"), J(R"({"p":[1]})")}),
            R"([{"kind":"frame","path":{"p":[1]}}])");
  // A non-object step and a falsy frame give no sources.
  EXPECT_EQ(run("stepImageSources", {J("7"), JsVal::number(0)}), "[]");
}

// Mime types follow the last extension, case-insensitive. An unknown extension, no extension, a
// trailing space, null or 0 all give PNG. An object argument is skipped as a coercion.
TEST(StepImageTypes, Cases) {
  const struct {
    const char* rule;
    JsVal arg;
    const char* out;
  } cases[] = {
      {"imageMimeForPath", JsVal::ascii("shot.JPEG"), R"("image/jpeg")"},
      {"imageMimeForPath", JsVal::ascii("a.b.webp"), R"("image/webp")"},
      {"imageMimeForPath", JsVal::ascii("archive.tar.gz"), R"("image/png")"},
      {"imageMimeForPath", JsVal::ascii("noext"), R"("image/png")"},
      {"imageMimeForPath", JsVal::ascii("x.jpg "), R"("image/png")"},
      {"imageMimeForPath", JsVal::null(), R"("image/png")"},
      {"imageMimeForPath", JsVal::number(0), R"("image/png")"},
      {"imageMimeForPath", J("{}"), "skip:coerced"},
      {"extForImageMime", JsVal::ascii("IMAGE/JPEG"), R"(".jpg")"},
      {"extForImageMime", JsVal::ascii("image/svg+xml"), R"(".png")"},
      {"extForImageMime", JsVal::boolean(false), R"(".png")"},
      {"extForImageMime", JsVal::number(1), "skip:coerced"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.rule, {c.arg}), c.out) << c.rule << testing::show(c.arg);
}

// Compares both mappings with cases recorded from the host's own lower-casing. More than 3,000
// must be checked, so a missing or short case file fails.
TEST(StepImageTypes, AgreeWithTheHostsLowerCasing) {
  int checked = 0;
  for (const JsVal& c : testing::oracle_cases("stepimage-cases")) {
    const bool ext = is_string_eq(get(c, "op"), "ext");
    // Rows with op "ext" test ext_for_mime; all others test mime_for_path.
    const Units got = ext ? step_image::ext_for_mime(get(c, "mime").as_string())
                          : step_image::mime_for_path(get(c, "path").as_string());
    EXPECT_EQ(got, get(c, "out").as_string()) << testing::show(c);
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

// Positional lookup applies only with frames_dir set and as many ordinary steps as paths, and
// section headers get "". Otherwise a step's own frame_path comes first, then its id, then its
// number. For a shared number the later frame wins, so "late" beats "n2". Frames without a path
// and null frames give nothing.
TEST(StepImageFramePaths, Resolution) {
  const struct {
    const char* doc;
    const char* out;
  } cases[] = {
      // Positional: frames_dir set, two paths, two ordinary steps.
      {R"({"frames_dir":"d","original_frames":[{"original_path":"p1"},{"original_path":"p2"}],
          "steps":[{"id":"a"},{"is_section_header":true},{"id":"b"}]})",
       R"(["p1","","p2"])"},
      // Three ordinary steps and two paths: no positional fallback.
      {R"({"frames_dir":"d","original_frames":[{"original_path":"p1"},{"original_path":"p2"}],
          "steps":[{"id":"a"},{"id":"b"},{"id":"c"}]})",
       R"(["","",""])"},
      // By id, by number, frame_index 0 looking up "0", own frame_path first, falsy steps.
      {R"({"original_frames":[{"original_path":"byid","step_id":"s1"},
            {"original_path":"n2","step_number":2},{"original_path":"zero","step_number":0},
            {"original_path":"late","step_number":2},null,{"step_number":3}],
          "steps":[{"id":"s1","step_number":2},{"step_number":2},{"step_number":9,"frame_index":0},
                   {"frame_path":"own","id":{}},0,{"step_number":3},"str"]})",
       R"(["byid","late","zero","own","","","zero"])"},
      // A truthy non-string frame_path is answered as it is.
      {R"({"steps":[{"frame_path":7}]})", "[7]"},
      {R"({"steps":"x"})", "[]"},
      {"null", "[]"},
      {R"({"original_frames":[{"original_path":"p","step_number":"constructor"}],"steps":[]})",
       "skip:prototype-key"},
      {R"({"original_frames":[{"original_path":"p","step_id":"__proto__"}],"steps":[]})",
       "skip:prototype-key"},
      {R"({"original_frames":[{"original_path":"p","step_number":[1]}],"steps":[]})",
       "skip:object-key"},
      {R"({"steps":[{"id":{"x":1}}]})", "skip:object-key"},
      // Keys are String() of scalars: 1 and "1" are the same key, true is "true".
      {R"({"original_frames":[{"original_path":"p","step_number":"1"},
            {"original_path":"q","step_id":true}],
          "steps":[{"step_number":1},{"id":"true"}]})",
       R"(["p","q"])"},
  };
  // Names an object inherits, and object values used as keys, are refused as skips.
  for (const auto& c : cases) EXPECT_EQ(run("resolveStepFramePaths", {J(c.doc)}), c.out) << c.doc;
}

// Every inherited name listed is refused.
TEST(StepImageFramePaths, EveryInheritedNameIsRefused) {
  for (const char* name : {"constructor", "__defineGetter__", "__defineSetter__", "hasOwnProperty",
                           "__lookupGetter__", "__lookupSetter__", "isPrototypeOf",
                           "propertyIsEnumerable", "toString", "valueOf", "__proto__",
                           "toLocaleString"}) {
    EXPECT_EQ(step_image::prop_key(JsVal::ascii(name)).refusal(),
              Refusal::skip(code::prototype_key));
  }
  // Near misses are ordinary keys.
  for (const char* name : {"Constructor", "__proto", "valueOf ", "toJSON", "prototype"})
    EXPECT_TRUE(step_image::prop_key(JsVal::ascii(name)).ok()) << name;
  // Keys follow JavaScript String(): undefined is "undefined", -0 is "0" and 1e21 is "1e+21".
  EXPECT_EQ(step_image::prop_key(JsVal()).value(), u"undefined");
  EXPECT_EQ(step_image::prop_key(JsVal::number(-0.0)).value(), u"0");
  EXPECT_EQ(step_image::prop_key(JsVal::number(1e21)).value(), u"1e+21");
}

}  // namespace
}  // namespace morvid
