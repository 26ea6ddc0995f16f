// Reconcile plan, apply and delete-archive played as the host plays them: the classification
// of every kind of sibling, the ancestry walk, each apply reason, and each request failed in
// turn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "machine_harness.hpp"
#include "saving/machine_tables.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::Answers;
using testing::Failed;
using testing::Host;
using testing::J;
using testing::play;
using testing::Played;
using testing::show;

// The read answer for most plan tests. Current v3 sits on v2, and the nodes chain v1 to v2 to v3,
// so the ancestors the walk can find are v2 and v1.
const char* const kLineage =
    R"({"lineageId":"L1","current":{"id":"v3","parent":"v2","archived":false},)"
    R"("nodes":[{"id":"v1","parent":null},{"id":"v2","parent":"v1"},{"id":"v3","parent":"v2"}]})";

// A host whose n-th sibling answer is siblings[n] and whose "digests" answer is looked up by id.
Host plan_host(JsVal read, std::vector<JsVal> siblings, std::vector<std::pair<std::string, const char*>> digests = {}) {
  Host host;
  host.on("read", std::move(read));
  // Answers sibling request n with siblings[n]. An index past the end, or any index when the list
  // is empty, gets undefined; the argument is read as a Number index.
  host.on("sibling", [siblings](const JsVal& i) {
    const double n = i.as_number();
    return n < static_cast<double>(siblings.size()) ? siblings[static_cast<std::size_t>(n)] : JsVal();
  });
  // Answers digests by sibling id; ids not listed compare "same".
  host.on("digests", [digests](const JsVal& id) {
    for (const auto& [which, answer] : digests)
      if (is_string_eq(id, which)) return JsVal::ascii(answer);
    return JsVal::ascii("same");
  });
  return host;
}

// The plan input: only the number of siblings to ask.
JsVal siblings(double n) {
  return obj({{"siblings", JsVal::number(n)}});
}

// Nine siblings, one per classification. For a current sibling with a same-id archived copy, v3
// differs, so the stale pre-archive is dropped and v3 kept, while v2 matches and is only kept. For
// a non-current one, v2 matches and is dropped as a duplicate, and v4 differs and conflicts.
// Without an archived copy, v1 is an ancestor and is archived, while x9 and v3 (current as the
// text "true") diverge. Another id's copy is foreign, and null yields nothing.
TEST(ReconcilePlan, ClassifiesEverySibling) {
  Host host = plan_host(J(kLineage),
                        {J(R"({"id":"v3","current":true,"archived":{"id":"v3"}})"),
                         J(R"({"id":"v1","current":false,"archived":false})"),
                         J(R"({"id":"x9","archived":null})"),
                         J(R"({"id":"v2","archived":{"id":"v2"}})"),
                         JsVal::null(),
                         J(R"({"id":"v1b","archived":{"id":"other"}})"),
                         J(R"({"id":"v4","archived":{"id":"v4"}})"),
                         J(R"({"id":"v3","current":"true","archived":false})"),
                         J(R"({"id":"v2","current":true,"archived":{"id":"v2"}})")},
                        {{"v3", "differ"}, {"v4", "differ"}});
  Played p = play("reconcilePlan", siblings(9), host);
  // Siblings are asked in order, and a digests request follows only those whose archived copy has
  // the sibling's own id.
  EXPECT_EQ(p.kinds(),
            "read sibling digests sibling sibling sibling digests sibling sibling sibling digests "
            "sibling sibling digests");
  // The fourth sibling request carries 3, so the machine asks by zero-based position.
  EXPECT_EQ(show(p.args_of("sibling", 3)), "3");
  EXPECT_EQ(show(p.end),
            R"({"end":"planned","actions":[{"kind":"drop-stale-prearchive","id":"v3"},)"
            R"({"kind":"keep","id":"v3"},{"kind":"archive","id":"v1"},)"
            R"({"kind":"drop-duplicate","id":"v2"},{"kind":"keep","id":"v2"}],)"
            R"("conflicts":[{"kind":"divergent-branch","id":"x9"},)"
            R"({"kind":"archive-slot-foreign","id":"v1b"},)"
            R"({"kind":"duplicate-id-content-differs","id":"v4"},)"
            R"({"kind":"divergent-branch","id":"v3"}],"drifted":true})");
}

// Each count here (zero, a fraction, a negative, a numeric text, NaN, infinity and undefined) asks
// only for the read and plans nothing, without drift.
TEST(ReconcilePlan, SiblingCounts) {
  const JsVal counts[] = {JsVal::number(0), JsVal::number(2.5), JsVal::number(-1),
                          JsVal::ascii("3"), JsVal::number(std::nan("")),
                          JsVal::number(std::numeric_limits<double>::infinity()), JsVal()};
  for (const JsVal& n : counts) {
    Host host = plan_host(J(kLineage), {J(R"({"id":"v3","current":true})")});
    Played p = play("reconcilePlan", obj({{"siblings", n}}), host);
    EXPECT_EQ(p.kinds(), "read") << show(n);
    EXPECT_EQ(show(p.end), R"({"end":"planned","actions":[],"conflicts":[],"drifted":false})");
  }
  // One truthy answer is no drift; two are, even when both are kept.
  Host one = plan_host(J(kLineage), {J(R"({"id":"v3","current":true})"), JsVal::ascii("")});
  EXPECT_EQ(get(play("reconcilePlan", siblings(2), one).end, "drifted"), JsVal::boolean(false));
  Host two = plan_host(J(kLineage), {J(R"({"id":"v3","current":true})"), J(R"({"id":"v3","current":true})")});
  EXPECT_EQ(get(play("reconcilePlan", siblings(2), two).end, "drifted"), JsVal::boolean(true));
}

// Failures found from the read answer alone, so no sibling is asked even with a count of 3.
// "error" is unreadable, a lineage id with a slash or an Array answer has no lineage, a current
// that is not an Object has none, and an archived current is refused.
TEST(ReconcilePlan, Failures) {
  struct Case {
    JsVal read;
    const char* end;
  } cases[] = {
      {JsVal::ascii("error"), R"({"end":"failed","why":"unreadable"})"},
      {J(R"({"lineageId":"a/b","current":{}})"), R"({"end":"failed","why":"no-lineage"})"},
      {J(R"({"lineageId":"L1","current":0})"), R"({"end":"failed","why":"no-current"})"},
      {J(R"({"lineageId":"L1","current":{"archived":true}})"),
       R"({"end":"failed","why":"archived-current"})"},
      {J(R"([{"lineageId":"L1"}])"), R"({"end":"failed","why":"no-lineage"})"},
  };
  for (const Case& c : cases) {
    Host host = plan_host(c.read, {});
    Played p = play("reconcilePlan", siblings(3), host);
    EXPECT_EQ(p.kinds(), "read") << show(c.read);
    EXPECT_EQ(show(p.end), c.end) << show(c.read);
  }
}

// Which non-current siblings without an archived copy the walk finds on the current line.
TEST(ReconcilePlan, AncestryWalk) {
  // what labels the row, and kind is the classification expected for the one sibling. In the cycle
  // rows, current's parent v2 leads to v1 and back to v2, and the walk stops there. v0, off the
  // loop, is divergent, while v1, inside it, is archived. With two v2 nodes, the later one's
  // parent is used.
  struct Case {
    const char* what;
    const char* lineage;
    const char* sibling;
    const char* kind;
  } cases[] = {
      {"grandparent", kLineage, "v1", "archive"},
      {"the current version itself is no ancestor", kLineage, "v3", "divergent-branch"},
      {"off the line",
       R"({"lineageId":"L1","current":{"parent":"v2"},"nodes":[{"id":"v2","parent":"v1"},{"id":"v1b","parent":"v0"}]})",
       "v1b", "divergent-branch"},
      {"a cycle stops the walk",
       R"({"lineageId":"L1","current":{"parent":"v2"},"nodes":[{"id":"v2","parent":"v1"},{"id":"v1","parent":"v2"},{"id":"v0","parent":null}]})",
       "v0", "divergent-branch"},
      {"the cycle's members are found",
       R"({"lineageId":"L1","current":{"parent":"v2"},"nodes":[{"id":"v2","parent":"v1"},{"id":"v1","parent":"v2"}]})",
       "v1", "archive"},
      {"the last node with an id wins",
       R"({"lineageId":"L1","current":{"parent":"v2"},"nodes":[{"id":"v2","parent":"v0"},{"id":"v1"},{"id":"v2","parent":"v1"}]})",
       "v1", "archive"},
      {"the first node with an id is passed over",
       R"({"lineageId":"L1","current":{"parent":"v2"},"nodes":[{"id":"v2","parent":"v0"},{"id":"v0"},{"id":"v2","parent":"v1"}]})",
       "v0", "divergent-branch"},
      {"a Number id cannot be looked up",
       R"({"lineageId":"L1","current":{"parent":2},"nodes":[{"id":2,"parent":"v1"},{"id":"v1"}]})",
       "v1", "divergent-branch"},
      {"nodes not an Array",
       R"({"lineageId":"L1","current":{"parent":"v2"},"nodes":{"0":{"id":"v2"}}})", "v2",
       "divergent-branch"},
  };
  // Each row asks one sibling with no archived copy, then takes the first action or, when there is
  // none, the first conflict.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host = plan_host(J(c.lineage), {obj({{"id", JsVal::ascii(c.sibling)}})});
    Played p = play("reconcilePlan", siblings(1), host);
    const JsVal& actions = get(p.end, "actions");
    const JsVal& conflicts = get(p.end, "conflicts");
    const JsVal& found = actions.as_array().empty() ? conflicts.as_array().at(0) : actions.as_array().at(0);
    EXPECT_EQ(show(get(found, "kind")), std::string("\"") + c.kind + "\"");
  }
}

// Fails each plan request in turn. The main conversation asks the read, the current v3 sibling
// (whose archived copy needs digests), then the v1 sibling.
TEST(ReconcilePlan, EachRequestFailed) {
  const JsVal in = siblings(2);
  const std::vector<JsVal> sibs = {J(R"({"id":"v3","current":true,"archived":{"id":"v3"}})"),
                                   J(R"({"id":"v1"})")};
  const char* main = "read sibling digests sibling";
  struct Row {
    std::size_t k;
    JsVal bad;
    const char* kinds;
    const char* end;
  };
  // When digests fail in any of these ways, v3 is kept without dropping its pre-archive copy,
  // because none of these answers reads as differing.
  const char* keep_only_then_archive =
      R"({"end":"planned","actions":[{"kind":"keep","id":"v3"},{"kind":"archive","id":"v1"}],"conflicts":[],"drifted":true})";
  // A truthy bad sibling answer (the "error" text, or an Object without an id) becomes a divergent
  // branch with an undefined id and counts toward drift. An undefined answer is skipped and leaves
  // only one truthy sibling, so there is no drift. Either way digests is not asked for it.
  const Row rows[] = {
      {0, JsVal::ascii("error"), "read", R"({"end":"failed","why":"unreadable"})"},
      {0, JsVal(), "read", R"({"end":"failed","why":"no-lineage"})"},
      {0, testing::wrong_shape(), "read", R"({"end":"failed","why":"no-lineage"})"},
      {1, JsVal::ascii("error"), "read sibling sibling",
       R"({"end":"planned","actions":[{"kind":"archive","id":"v1"}],"conflicts":[{"kind":"divergent-branch","id":undefined}],"drifted":true})"},
      {1, JsVal(), "read sibling sibling",
       R"({"end":"planned","actions":[{"kind":"archive","id":"v1"}],"conflicts":[],"drifted":false})"},
      {1, testing::wrong_shape(), "read sibling sibling",
       R"({"end":"planned","actions":[{"kind":"archive","id":"v1"}],"conflicts":[{"kind":"divergent-branch","id":undefined}],"drifted":true})"},
      {2, JsVal::ascii("error"), main, keep_only_then_archive},
      {2, JsVal(), main, keep_only_then_archive},
      {2, testing::wrong_shape(), main, keep_only_then_archive},
      {3, JsVal::ascii("error"), main,
       R"({"end":"planned","actions":[{"kind":"drop-stale-prearchive","id":"v3"},{"kind":"keep","id":"v3"}],"conflicts":[{"kind":"divergent-branch","id":undefined}],"drifted":true})"},
      {3, JsVal(), main,
       R"({"end":"planned","actions":[{"kind":"drop-stale-prearchive","id":"v3"},{"kind":"keep","id":"v3"}],"conflicts":[],"drifted":false})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("request " + std::to_string(r.k) + " answered " + show(r.bad));
    // Places the row's bad answer at request k: the read, the first sibling, the digests or the
    // second sibling.
    std::vector<JsVal> answers = sibs;
    JsVal read = J(kLineage);
    if (r.k == 0) read = r.bad;
    if (r.k == 1) answers[0] = r.bad;
    if (r.k == 3) answers[1] = r.bad;
    Host host = plan_host(read, answers, {{"v3", r.k == 2 ? "x" : "differ"}});
    if (r.k == 2) host.on("digests", r.bad);
    Played p = play("reconcilePlan", in, host);
    EXPECT_EQ(p.kinds(), r.kinds);
    EXPECT_EQ(show(p.end), r.end);
  }
}

// Every kind reconcileApply may ask, for failing_at; kinds without an entry answer "ok".
const std::vector<std::string> kApplyKinds = {"from", "from-read", "archive", "archive-check",
                                              "paths", "reads", "digests", "unlink"};

// A valid apply input: ok true, lineage L1 and a plan of one action.
JsVal apply_input(const char* kind, const char* id) {
  return obj({{"ok", JsVal::boolean(true)},
              {"lineageId", JsVal::ascii("L1")},
              {"actions", JsVal::array({obj({{"kind", JsVal::ascii(kind)}, {"id", JsVal::ascii(id)}})})}});
}

// Answers for an archive that succeeds: the source is confined and not yet archived, re-reading it
// still shows v1 in L1, and the archive check names v1. archive and unlink answer "ok".
Answers archive_ok() {
  return {{"from", J(R"({"confined":true,"inArchive":false})")},
          {"from-read", J(R"({"id":"v1","lineage_id":"L1"})")},
          {"archive-check", JsVal::ascii("v1")}};
}
// Answers for dropping a stale pre-archive: distinct confined paths with only the snapshot
// archived, both reads show v3 with the live one in L1, and the digests differ, so the machine
// goes on to unlink.
Answers stale_ok() {
  return {{"paths", J(R"({"confined":true,"same":false,"liveInArchive":false,"snapInArchive":true})")},
          {"reads", J(R"({"live":{"id":"v3","lineage_id":"L1"},"snap":{"id":"v3"}})")},
          {"digests", JsVal::ascii("differ")}};
}
// Answers for dropping a duplicate: the keeper is archived and the victim is not, the victim reads
// as v2 in L1, and the digests match, so the machine goes on to unlink.
Answers duplicate_ok() {
  return {{"paths", J(R"({"confined":true,"same":false,"keeperInArchive":true,"victimInArchive":false})")},
          {"reads", J(R"({"keeper":{"id":"v2"},"victim":{"id":"v2","lineage_id":"L1"}})")},
          {"digests", JsVal::ascii("same")}};
}

// Builds the expected end from four JSON list texts, in the machine's key order.
std::string applied(const char* archived, const char* dropped, const char* defused, const char* failed) {
  return std::string(R"({"end":"applied","archived":)") + archived + R"(,"dropped":)" + dropped +
         R"(,"defused":)" + defused + R"(,"failed":)" + failed + "}";
}

// A mixed plan played in one conversation. keep asks nothing, the bare 5 and the unknown merge
// kind are passed over, and archive, drop-stale-prearchive and drop-duplicate each run through to
// unlink.
TEST(ReconcileApply, CarriesOutAPlan) {
  // One host for all three kinds: the answers of each kind are taken in order.
  Host host;
  host.on("from", J(R"({"confined":true})"))
      .on("from-read", J(R"({"id":"v1","lineage_id":"L1"})"))
      .on("archive", JsVal::ascii("ok"))
      .on("archive-check", JsVal::ascii("v1"))
      .on("paths", [](const JsVal& id) {
        // Answers paths by id: v3 gets the stale-copy layout, and any other id the duplicate
        // layout.
        return is_string_eq(id, "v3") ? J(R"({"confined":true,"snapInArchive":true})")
                                      : J(R"({"confined":true,"keeperInArchive":true})");
      })
      .on("reads", {J(R"({"live":{"id":"v3","lineage_id":"L1"},"snap":{"id":"v3"}})"),
                    J(R"({"victim":{"id":"v2","lineage_id":"L1"}})")})
      .on("digests", {JsVal::ascii("differ"), JsVal::ascii("same")})
      .on("unlink", JsVal::ascii("ok"));
  JsVal in = J(R"({"ok":true,"lineageId":"L1","actions":[{"kind":"keep","id":"v3"},)"
               R"({"kind":"archive","id":"v1"},{"kind":"drop-stale-prearchive","id":"v3"},)"
               R"(5,{"kind":"drop-duplicate","id":"v2"},{"kind":"merge","id":"v9"}]})");
  Played p = play("reconcileApply", in, host);
  EXPECT_EQ(p.kinds(),
            "from from-read archive archive-check unlink paths reads digests unlink paths reads "
            "digests unlink");
  // from carries the id, and the second paths request carries v2; the later kinds carry no
  // argument.
  EXPECT_EQ(show(p.args_of("from")), R"("v1")");
  EXPECT_EQ(show(p.args_of("paths", 1)), R"("v2")");
  for (const char* later : {"from-read", "archive", "reads", "digests", "unlink"})
    EXPECT_TRUE(p.args_of(later).is_undefined()) << later;
  // v1 ends archived, v2 dropped and v3 defused, one entry for each action that ran.
  EXPECT_EQ(show(p.end), applied(R"(["v1"])", R"(["v2"])", R"(["v3"])", "[]"));
}

// The input checks fail before any request: ok false or the text "true" both end no-plan, and
// "../L1" is refused. A plan with no actions, an empty one, an Object in place of the Array, or
// only keep, null and bare-text entries applies nothing and asks nothing.
TEST(ReconcileApply, InputChecksAndEmptyPlans) {
  struct Case {
    const char* input;
    const char* end;
  } cases[] = {
      {R"({"ok":false,"lineageId":"L1"})", R"({"end":"failed","why":"no-plan"})"},
      {R"({"ok":"true","lineageId":"L1"})", R"({"end":"failed","why":"no-plan"})"},
      {R"({"ok":true,"lineageId":"../L1"})", R"({"end":"failed","why":"no-lineage"})"},
      {R"({"ok":true,"lineageId":"L1"})", R"({"end":"applied","archived":[],"dropped":[],"defused":[],"failed":[]})"},
      {R"({"ok":true,"lineageId":"L1","actions":[]})", R"({"end":"applied","archived":[],"dropped":[],"defused":[],"failed":[]})"},
      {R"({"ok":true,"lineageId":"L1","actions":{"0":{"kind":"archive","id":"v1"}}})", R"({"end":"applied","archived":[],"dropped":[],"defused":[],"failed":[]})"},
      {R"({"ok":true,"lineageId":"L1","actions":[{"kind":"keep","id":"v1"},null,"archive"]})", R"({"end":"applied","archived":[],"dropped":[],"defused":[],"failed":[]})"},
  };
  for (const Case& c : cases) {
    Host host = testing::failing_at(kApplyKinds, {}, testing::kNoFailure, JsVal());
    Played p = play("reconcileApply", J(c.input), host);
    EXPECT_EQ(p.kinds(), "") << c.input;
    EXPECT_EQ(show(p.end), c.end) << c.input;
  }
}

// Each row stops one action at a named reason. kinds lists the requests asked up to that point,
// and the reason is recorded under failed while the other three lists stay empty.
TEST(ReconcileApply, Reasons) {
  struct Case {
    const char* kind;
    const char* id;
    Answers ok;
    Answers changes;
    const char* kinds;
    const char* why;
  } cases[] = {
      {"archive", "v1", archive_ok(), {{"from", J(R"({"confined":true,"inArchive":true})")}}, "from", "already-archived"},
      {"archive", "v1", archive_ok(), {{"from", J(R"({"confined":"true"})")}}, "from", "unconfined"},
      {"archive", "v1", archive_ok(), {{"from", J(R"([{"confined":true}])")}}, "from", "unconfined"},
      {"archive", "v1", archive_ok(), {{"from-read", J(R"({"id":"v1","lineage_id":"L2"})")}}, "from from-read", "changed"},
      {"archive", "v1", archive_ok(), {{"archive", JsVal::ascii("busy")}}, "from from-read archive", "archive"},
      {"archive", "v1", archive_ok(), {{"archive-check", JsVal::boolean(true)}}, "from from-read archive archive-check", "unverified"},
      {"archive", "v1", archive_ok(), {{"unlink", JsVal::ascii("OK")}}, "from from-read archive archive-check unlink", "unlink"},
      {"drop-stale-prearchive", "v3", stale_ok(), {{"paths", J(R"({"confined":true,"same":true,"snapInArchive":true})")}}, "paths", "self"},
      {"drop-stale-prearchive", "v3", stale_ok(), {{"paths", J(R"({"confined":true,"liveInArchive":true,"snapInArchive":true})")}}, "paths", "live-archived"},
      {"drop-stale-prearchive", "v3", stale_ok(), {{"paths", J(R"({"confined":true,"snapInArchive":1})")}}, "paths", "snapshot-visible"},
      {"drop-stale-prearchive", "v3", stale_ok(), {{"reads", J(R"({"live":{"id":"v3","lineage_id":"L1"},"snap":null})")}}, "paths reads", "not-this-version"},
      {"drop-stale-prearchive", "v3", stale_ok(), {{"reads", J(R"({"live":{"id":"v3"},"snap":{"id":"v3"}})")}}, "paths reads", "changed"},
      {"drop-stale-prearchive", "v3", stale_ok(), {{"digests", JsVal::ascii("same")}}, "paths reads digests", "not-stale"},
      {"drop-duplicate", "v2", duplicate_ok(), {{"paths", J(R"({"confined":true,"same":true,"keeperInArchive":true})")}}, "paths", "self"},
      {"drop-duplicate", "v2", duplicate_ok(), {{"paths", J(R"({"confined":true})")}}, "paths", "keeper-visible"},
      {"drop-duplicate", "v2", duplicate_ok(), {{"paths", J(R"({"confined":true,"keeperInArchive":true,"victimInArchive":true})")}}, "paths", "victim-archived"},
      {"drop-duplicate", "v2", duplicate_ok(), {{"reads", J(R"({"keeper":{"id":"v2","lineage_id":"L1"}})")}}, "paths reads", "changed"},
      {"drop-duplicate", "v2", duplicate_ok(), {{"digests", JsVal::ascii("differ")}}, "paths reads digests", "not-identical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.kinds);
    // The row's changes go first, and the ok answers fill in only the kinds they leave out,
    // because failing_at uses the first entry of a kind. In the first row, from is the
    // already-archived answer, and from-read and archive-check come from archive_ok().
    Answers answers = c.changes;
    for (const auto& pair : c.ok) {
      bool seen = false;
      for (const auto& [k, v] : c.changes) seen = seen || k == pair.first;
      if (!seen) answers.push_back(pair);
    }
    Host host = testing::failing_at(kApplyKinds, answers, testing::kNoFailure, JsVal());
    Played p = play("reconcileApply", apply_input(c.kind, c.id), host);
    EXPECT_EQ(p.kinds(), c.kinds);
    const std::string record = std::string(R"([{"kind":")") + c.kind + R"(","id":")" + c.id +
                               R"(","why":")" + c.why + R"("}])";
    EXPECT_EQ(show(p.end), applied("[]", "[]", "[]", record.c_str()));
  }
}

// An archive request answered "error" aborts the whole apply instead of recording a failure. The
// second action stops at archive, and the third, v9, is never asked; the text "busy" only records
// the reason archive.
TEST(ReconcileApply, ArchiveErrorEndsTheWholeApply) {
  Host host;
  host.on("from", J(R"({"confined":true})"))
      .on("from-read", {J(R"({"id":"v1","lineage_id":"L1"})"), J(R"({"id":"v0","lineage_id":"L1"})")})
      .on("archive", {JsVal::ascii("ok"), JsVal::ascii("error")})
      .on("archive-check", JsVal::ascii("v1"))
      .on("unlink", JsVal::ascii("ok"));
  JsVal in = J(R"({"ok":true,"lineageId":"L1","actions":[{"kind":"archive","id":"v1"},)"
               R"({"kind":"archive","id":"v0"},{"kind":"archive","id":"v9"}]})");
  Played p = play("reconcileApply", in, host);
  EXPECT_EQ(p.kinds(), "from from-read archive archive-check unlink from from-read archive");
  EXPECT_EQ(show(p.end), R"({"end":"threw","at":"archive"})");
}

TEST(ReconcileApply, EachRequestFailed) {
  // The expected end for a single failed action with the given reason.
  auto record = [](const char* kind, const char* id, const char* why) {
    return applied("[]", "[]", "[]",
                   (std::string(R"([{"kind":")") + kind + R"(","id":")" + id + R"(","why":")" +
                    why + R"("}])")
                       .c_str());
  };
  // main is the request order of a clean run. ends[k] is the end when request k is answered
  // "error", and otherwise lists the rows that differ when the answer is undefined or of the wrong
  // shape.
  struct Machine {
    const char* kind;
    const char* id;
    Answers ok;
    const char* main;
    std::vector<std::string> ends;  // per request answered "error"
    std::vector<std::pair<std::size_t, std::string>> otherwise;  // Undefined and wrong shape
  };
  // Only the archive request separates the answers: "error" throws out of the apply, while
  // undefined or a wrong shape records an archive failure. For both drop actions, a failed paths
  // request reads as unconfined, failed reads as changed, failed digests as not stale or not
  // identical, and a failed unlink as unlink.
  const Machine machines[] = {
      {"archive", "v1", archive_ok(), "from from-read archive archive-check unlink",
       {record("archive", "v1", "unconfined"), record("archive", "v1", "changed"),
        R"({"end":"threw","at":"archive"})", record("archive", "v1", "unverified"),
        record("archive", "v1", "unlink")},
       {{2, record("archive", "v1", "archive")}}},
      {"drop-stale-prearchive", "v3", stale_ok(), "paths reads digests unlink",
       {record("drop-stale-prearchive", "v3", "unconfined"),
        record("drop-stale-prearchive", "v3", "changed"),
        record("drop-stale-prearchive", "v3", "not-stale"),
        record("drop-stale-prearchive", "v3", "unlink")},
       {}},
      {"drop-duplicate", "v2", duplicate_ok(), "paths reads digests unlink",
       {record("drop-duplicate", "v2", "unconfined"), record("drop-duplicate", "v2", "changed"),
        record("drop-duplicate", "v2", "not-identical"), record("drop-duplicate", "v2", "unlink")},
       {}},
  };
  for (const Machine& m : machines) {
    SCOPED_TRACE(m.kind);
    // The kinds up to and including the failed request.
    std::vector<std::string> prefixes;
    std::string so_far;
    // Splits main on spaces into cumulative prefixes: "paths reads digests unlink" gives "paths",
    // "paths reads", "paths reads digests" and the whole text. The loop ends once at passes the
    // length after the last word.
    for (std::size_t at = 0, next; at <= std::string(m.main).size(); at = next + 1) {
      next = std::string(m.main).find(' ', at);
      if (next == std::string::npos) next = std::string(m.main).size();
      so_far += (so_far.empty() ? "" : " ") + std::string(m.main).substr(at, next - at);
      prefixes.push_back(so_far);
    }
    // Row k expects the conversation to stop at request k with ends[k].
    std::vector<Failed> on_error;
    for (std::size_t k = 0; k < m.ends.size(); ++k)
      on_error.push_back({prefixes[k].c_str(), m.ends[k].c_str()});
    std::vector<std::pair<std::size_t, Failed>> changes;
    for (const auto& [k, end] : m.otherwise) changes.push_back({k, {prefixes[k].c_str(), end.c_str()}});
    const JsVal in = apply_input(m.kind, m.id);
    testing::fail_each("reconcileApply", in, kApplyKinds, m.ok, testing::error_answer(), m.main, on_error);
    // The undefined and wrong-shape answers share these patched rows, while the error answer above
    // uses the rows as given.
    const std::vector<Failed> other = testing::patched(on_error, changes);
    testing::fail_each("reconcileApply", in, kApplyKinds, m.ok, JsVal(), m.main, other);
    testing::fail_each("reconcileApply", in, kApplyKinds, m.ok, testing::wrong_shape(), m.main, other);
  }
}

// Kinds deleteArchive may ask; only confined gets a non-default answer below.
const std::vector<std::string> kArchiveDirKinds = {"root", "dir", "confined", "bin", "remove"};

// A valid lineage id asks root, dir and confined, then remove, or bin instead when bin is Bool
// true; the text "true" does not count. A confined answer other than Bool true ends escaped, and
// ids such as "con.txt" or a Number fail before any request.
TEST(DeleteArchive, Paths) {
  struct Case {
    const char* input;
    Answers answers;
    const char* kinds;
    const char* end;
  } cases[] = {
      {R"({"lineageId":"L1"})", {}, "root dir confined remove", R"({"end":"removed"})"},
      {R"({"lineageId":"L1","bin":true})", {}, "root dir confined bin", R"({"end":"removed"})"},
      {R"({"lineageId":"L1","bin":"true"})", {}, "root dir confined remove", R"({"end":"removed"})"},
      {R"({"lineageId":"L1"})", {{"confined", JsVal::ascii("yes")}}, "root dir confined", R"({"end":"failed","why":"escaped"})"},
      {R"({"lineageId":"con.txt"})", {}, "", R"({"end":"failed","why":"invalid-id"})"},
      {R"({"lineageId":7})", {}, "", R"({"end":"failed","why":"invalid-id"})"},
  };
  for (const Case& c : cases) {
    Answers answers = c.answers;
    // Rows without answers get confined true, so the path check passes.
    if (answers.empty()) answers.push_back({"confined", JsVal::boolean(true)});
    Host host = testing::failing_at(kArchiveDirKinds, answers, testing::kNoFailure, JsVal());
    Played p = play("deleteArchive", J(c.input), host);
    EXPECT_EQ(p.kinds(), c.kinds) << c.input;
    EXPECT_EQ(show(p.end), c.end) << c.input;
  }
}

// All three bad answers give the same outcomes: a failed root or dir ends gone, a failed confined
// check ends escaped, and a failed bin ends as a remove failure.
TEST(DeleteArchive, EachRequestFailed) {
  const std::vector<Failed> rows = {
      {"root", R"({"end":"gone"})"},
      {"root dir", R"({"end":"gone"})"},
      {"root dir confined", R"({"end":"failed","why":"escaped"})"},
      {"root dir confined bin", R"({"end":"failed","why":"remove"})"},
  };
  const JsVal in = J(R"({"lineageId":"L1","bin":true})");
  const Answers ok = {{"confined", JsVal::boolean(true)}};
  for (const JsVal& bad : {testing::error_answer(), JsVal(), testing::wrong_shape()})
    testing::fail_each("deleteArchive", in, kArchiveDirKinds, ok, bad, "root dir confined bin", rows);
}

}  // namespace
}  // namespace morvid
