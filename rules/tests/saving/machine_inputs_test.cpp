// The version machines on hostile inputs and traces: inputs of every type end at the input
// check (with no request) or play to an end, traces that are not Arrays are refused, and
// traces that do not match diverge. Nothing crashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::Host;
using testing::J;
using testing::next_text;
using testing::play;
using testing::Played;
using testing::replay_text;
using testing::show;

struct Machine {
  const char* name;
  const char* failed_input;  // the end of an input that is not an Object; empty when it asks
};

const Machine kMachines[] = {
    {"archive", R"({"end":"failed","why":"no-manifest"})"},
    {"advance", ""},
    {"commit", R"({"end":"failed","why":"kind"})"},
    {"deleteTip", R"({"end":"failed","why":"no-id"})"},
    {"editSave", ""},
    {"restore", R"({"end":"failed","why":"no-id"})"},
    {"deletePrior", R"({"end":"failed","why":"invalid-id"})"},
    {"reconcilePlan", ""},
    {"reconcileApply", R"({"end":"failed","why":"no-plan"})"},
    {"deleteArchive", R"({"end":"failed","why":"invalid-id"})"},
};

// Every request answered `answer`, whatever its kind.
Host answering(const JsVal& answer) {
  Host host;
  for (const char* kind :
       {"tip-read", "root-real", "open", "read", "lineage", "merge", "is-proposal", "is-held"})
    host.on(kind, answer);
  return host;
}

TEST(VersionMachines, InputsOfEveryType) {
  const JsVal inputs[] = {JsVal(), JsVal::null(), JsVal::boolean(true), JsVal::number(7),
                          JsVal::ascii("tip"), J("[]"), J(R"([{"tip":{"id":"v1"}}])"), J("{}")};
  for (const Machine& m : kMachines) {
    for (const JsVal& input : inputs) {
      SCOPED_TRACE(std::string(m.name) + " " + show(input));
      for (const JsVal& answer : {JsVal::ascii("error"), JsVal(), J("[]")}) {
        Host host = answering(answer);
        Played p = play(m.name, input, host);
        EXPECT_EQ(p.error, "");
        EXPECT_TRUE(is_string_eq(get(p.end, "end"), "failed") || get(p.end, "end").is_string())
            << show(p.end);
        if (*m.failed_input) {
          EXPECT_EQ(p.kinds(), "");
          EXPECT_EQ(show(p.end), m.failed_input);
        }
      }
    }
  }
}

TEST(VersionMachines, TracesThatDoNotFit) {
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.name);
    // Inputs that pass every input check, so that the machine asks at all.
    const JsVal input = J(
        R"({"tip":{"id":"v3","lineage_id":"L1","parent_version_id":"v2"},"versionId":"v2",)"
        R"("tipId":"v3","versionKind":"incremental","origin":"existing","ok":true,)"
        R"("lineageId":"L1","binding":{},"siblings":1,"actions":[{"kind":"archive","id":"v1"}]})");
    for (const char* trace : {"{}", "7", "null", R"("{\"k\":1}")"})
      EXPECT_EQ(next_text(m.name, input, J(trace)), "error:bad-trace") << trace;
    EXPECT_EQ(next_text(m.name, input, J("[7]")), R"({"error":"diverged"})");
    EXPECT_EQ(next_text(m.name, input, J(R"([{"k":"NO-SUCH","o":"ok"}])")),
              R"({"error":"diverged"})");
    const std::string replayed = replay_text(m.name, input, J("[[]]"));
    EXPECT_NE(replayed.find(R"("end":{"end":"diverged"})"), std::string::npos) << replayed;
    // The trace as JSON text reads like the Array.
    EXPECT_EQ(next_text(m.name, input, JsVal::ascii("[]")), next_text(m.name, input, J("[]")));
  }
}

}  // namespace
}  // namespace morvid
