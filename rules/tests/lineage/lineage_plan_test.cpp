// Extract and split: conversations played as the host plays them.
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

// Plays the extract and split host conversations against a scripted Host and checks the exact
// sequence of asks and the end value of each run. good_host answers every step with success, and
// each test overrides one kind's answer to force a failure. The expected kinds strings show where
// each failure stops the conversation and which cleanup ask follows. Split runs its own checks,
// then the whole extract conversation, then the delete, so extract's asks appear inside split's.
// This constant is the ask order of an extract that succeeds.
constexpr const char* kExtractAsks = "dest-real src-read name mint copy stamp publish";

// A host on which every step succeeds and "mint" answers `id`.
Host good_host(JsVal id = JsVal::ascii("new-sop")) {
  // The tests override one kind after this by calling on again, relying on the later answer
  // replacing this one.
  Host h;
  for (const char* kind : {"dest-real", "src-read", "name", "copy", "stamp", "publish", "root-real",
                           "resolve", "delete-version", "drop-temp", "rollback"})
    h.on(kind, JsVal::ascii("ok"));
  // on returns the host, so calls chain. materialized answers a boolean true, not the string "ok".
  h.on("mint", std::move(id)).on("materialized", JsVal::boolean(true));
  return h;
}

// The default version "v2" differs from the tip id "v9", so the current-version check passes.
JsVal split_input(const char* version = "v2") {
  return obj({{"version", JsVal::ascii(version)}, {"tip", J(R"({"id":"v9"})")}});
}

TEST(Extract, CopiesOneVersionOut) {
  Host h = good_host();
  // Extract does not read this input: dest-real is asked with undefined, and the minted id is what
  // gets stamped.
  Played p = play("extract", J(R"({"ignored":true})"), h);
  EXPECT_EQ(p.kinds(), kExtractAsks);
  EXPECT_EQ(show(p.args_of("stamp")), R"("new-sop")");
  EXPECT_EQ(show(p.args_of("dest-real")), "undefined");
  EXPECT_EQ(show(p.end), R"({"end":"extracted","id":"new-sop"})");
}

TEST(Extract, FailsAtTheFirstStepThatIsNotOk) {
  struct Case {
    const char* kind;
    JsVal answer;
    const char* asks;
    const char* end;
  } cases[] = {
      {"dest-real", JsVal::ascii("escaped"), "dest-real", R"({"end":"failed","why":"escaped"})"},
      {"dest-real", JsVal::boolean(true), "dest-real", R"({"end":"failed","why":"dest"})"},
      {"src-read", JsVal::ascii("error"), "dest-real src-read", R"({"end":"failed","why":"no-manifest"})"},
      {"name", JsVal::ascii("exists"), "dest-real src-read name", R"({"end":"failed","why":"name-exists"})"},
      {"copy", JsVal::ascii("error"), "dest-real src-read name mint copy drop-temp",
       R"({"end":"failed","why":"extract"})"},
      {"stamp", JsVal::null(), "dest-real src-read name mint copy stamp drop-temp",
       R"({"end":"failed","why":"extract"})"},
      {"publish", JsVal::ascii("OK"), "dest-real src-read name mint copy stamp publish drop-temp",
       R"({"end":"failed","why":"extract"})"},
  };
  // Failures before mint end with no cleanup ask; from copy on, drop-temp follows the failed step.
  // "OK" fails publish, so the success answer is matched case-sensitively.
  for (const Case& c : cases) {
    Host h = good_host();
    h.on(c.kind, c.answer);
    Played p = play("extract", JsVal(), h);
    EXPECT_EQ(p.kinds(), c.asks) << c.kind;
    EXPECT_EQ(show(p.end), c.end) << c.kind;
  }
}

// A failed or unusable mint is never stamped into a new SOP; nothing was copied, so nothing is
// cleaned up. Split inherits the throw and deletes nothing.
TEST(Extract, AMintThatIsNoIdThrowsBeforeCopying) {
  // An error string, an empty or path-like string, a number, an object and a 65-unit string each
  // end the run at mint.
  const JsVal bad[] = {JsVal::ascii("error"), JsVal::ascii(""), JsVal::ascii("../x"), JsVal::number(5),
                       J("{}"), JsVal::string(Units(65, u'a'))};
  for (const JsVal& id : bad) {
    Host h = good_host(id);
    Played p = play("extract", JsVal(), h);
    EXPECT_EQ(p.kinds(), "dest-real src-read name mint") << show(id);
    EXPECT_EQ(show(p.end), R"({"end":"threw","at":"mint"})") << show(id);
    Host hs = good_host(id);
    Played s = play("split", split_input(), hs);
    EXPECT_EQ(s.kinds(), "root-real resolve materialized dest-real src-read name mint") << show(id);
    EXPECT_EQ(show(s.end), R"({"end":"threw","at":"mint"})") << show(id);
  }
  // A 64-unit id is accepted, so this run asks every extract step.
  Host h = good_host(JsVal::string(Units(64, u'a')));
  EXPECT_EQ(play("extract", JsVal(), h).kinds(), kExtractAsks);
}

TEST(Split, ExtractsThenDeletesTheVersion) {
  Host h = good_host();
  Played p = play("split", split_input(), h);
  // Split asks its three checks first, then extract's full conversation, then delete-version.
  EXPECT_EQ(p.kinds(), std::string("root-real resolve materialized ") + kExtractAsks + " delete-version");
  EXPECT_EQ(show(p.args_of("resolve")), R"("v2")");
  EXPECT_EQ(show(p.args_of("delete-version")), R"("v2")");
  EXPECT_EQ(show(p.end), R"({"end":"split","extracted":"new-sop","removed":"v2"})");
}

TEST(Split, ChecksAndFailures) {
  struct Case {
    JsVal input;
    const char* kind;  // the answer changed, or null
    JsVal answer;
    const char* asks;
    const char* end;
  } cases[] = {
      {J(R"({"version":"a b","tip":{"id":"v9"}})"), nullptr, JsVal(), "", R"({"end":"failed","why":"bad-id"})"},
      {J(R"({"version":5})"), nullptr, JsVal(), "", R"({"end":"failed","why":"bad-id"})"},
      {J(R"("v2")"), nullptr, JsVal(), "", R"({"end":"failed","why":"bad-id"})"},
      {J(R"({"version":"v9","tip":{"id":"v9"}})"), nullptr, JsVal(), "", R"({"end":"failed","why":"current"})"},
      {split_input(), "root-real", JsVal::ascii("error"), "root-real", R"({"end":"failed","why":"root"})"},
      {split_input(), "resolve", JsVal::boolean(false), "root-real resolve", R"({"end":"failed","why":"unsafe"})"},
      {split_input(), "materialized", JsVal::ascii("true"), "root-real resolve materialized",
       R"({"end":"failed","why":"syncing"})"},
      {split_input(), "name", JsVal::ascii("no"), "root-real resolve materialized dest-real src-read name",
       R"({"end":"failed","why":"name-exists"})"},
      // The host failed partway through the delete: the extracted copy stays, no rollback.
      {split_input(), "delete-version", JsVal::ascii("error"),
       "root-real resolve materialized dest-real src-read name mint copy stamp publish delete-version",
       R"({"end":"threw","at":"delete-version"})"},
      {split_input(), "delete-version", JsVal::ascii("busy"),
       "root-real resolve materialized dest-real src-read name mint copy stamp publish delete-version rollback",
       R"({"end":"failed","why":"delete"})"},
  };
  // Input checks end before any ask, so their asks string is empty. Only a boolean true from
  // materialized lets split go on; the string "true" fails as syncing. A delete-version "error"
  // throws with no rollback, while "busy" asks rollback and fails.
  for (const Case& c : cases) {
    Host h = good_host();
    if (c.kind) h.on(c.kind, c.answer);
    Played p = play("split", c.input, h);
    EXPECT_EQ(p.kinds(), c.asks) << show(c.input) << " " << (c.kind ? c.kind : "");
    EXPECT_EQ(show(p.end), c.end) << show(c.input) << " " << (c.kind ? c.kind : "");
  }
  // A tip that is not an Object has no id to compare.
  Host h = good_host();
  EXPECT_EQ(show(play("split", J(R"({"version":"v9","tip":"v9"})"), h).end),
            R"({"end":"split","extracted":"new-sop","removed":"v9"})");
}

}  // namespace
}  // namespace morvid
