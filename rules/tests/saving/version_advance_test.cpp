// Archive, advance, commit and delete-tip played as the host plays them: the request orders,
// every branch, and each request of a conversation failed in turn.
#include <gtest/gtest.h>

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

// Drives the archive, advance, commit and deleteTip machines through a scripted host and checks
// two things for each case: the sequence of request kinds the machine sends and the end value it
// returns. Helpers build canned answer lists keyed by request kind, wrap them in a host that
// answers from them, and place a tip manifest at the front of the input. Each test plays a machine
// with a fresh host, then compares kinds() with a space-separated string and show(end) with JSON
// text. The EachRequestFailed tests give fail_each a main sequence and one expected outcome for
// each of its requests, in order, for each failure form: an error answer, undefined and a wrong
// shape. This list holds every kind the archive-based machines may send, and host_with builds its
// host over it.
const std::vector<std::string> kArchiveKinds = {
    "tip-read", "root-real", "mkdir", "reconfine", "is-link", "slot-stat", "slot-read",
    "digests", "kept-mint", "kept-copy", "kept-stamp", "kept-read", "kept-publish", "tip-repoint",
    "copy-temp", "sizes", "publish", "drop-temp", "kept-drop-temp", "kept-remove", "mint",
    "stamp", "prior-history", "stamp-commit"};

// The tip used by most cases has id v2, parent v1, display number 1.2 and sequence 2. An
// incremental step from it gives 1.3, and a replacement gives 2.0 with sequence 3.
const char* const kTip =
    R"({"id":"v2","lineage_id":"L1","parent_version_id":"v1","version":"1.2","version_seq":2,"version_kind":"incremental",)"
    R"("created_at":"2024-01-02T10:00:00.000Z","title":"Pump start"})";

// An empty archive slot, a fresh id "n1" and an empty history.
Answers empty_slot() {
  // Answers for the path where the slot is empty. is-link false and slot-stat "missing" keep the
  // slot empty, sizes true lets the copy verify, and mint and prior-history serve advance and
  // commit.
  return {{"is-link", JsVal::boolean(false)}, {"slot-stat", JsVal::ascii("missing")},
          {"sizes", JsVal::boolean(true)},    {"mint", JsVal::ascii("n1")},
          {"prior-history", J("[]")}};
}

// The slot holds an earlier, different copy of the tip's version; the copy is kept as "k1".
Answers occupied_slot() {
  Answers a = empty_slot();
  // These answers make the slot a file whose manifest has the tip's id but different digests,
  // which leads archive down the keep path. They repeat slot-stat and slot-read, so the list holds
  // two answers for those kinds until the pass below.
  a.insert(a.end(), {{"slot-stat", JsVal::ascii("file")},
                     {"slot-read", J(R"({"id":"v2","parent_version_id":"v1"})")},
                     {"digests", JsVal::ascii("differ")},
                     {"kept-mint", JsVal::ascii("k1")},
                     {"kept-read", JsVal::ascii("k1")}});
  // Keep only the last entry of each kind.
  Answers last;
  // Walking from the back keeps the later answer of each kind, so slot-stat ends as "file". The
  // result comes out reversed, which puts these overrides ahead of empty_slot's remaining answers.
  for (auto it = a.rbegin(); it != a.rend(); ++it) {
    bool seen = false;
    for (const auto& [k, v] : last) seen = seen || k == it->first;
    if (!seen) last.emplace_back(*it);
  }
  return last;
}

// A host over the archive kinds that answers from the given list and fails no request.
Host host_with(const Answers& answers) {
  return testing::failing_at(kArchiveKinds, answers, testing::kNoFailure, JsVal());
}

// Parses rest, which must be an object because as_object is called on it, then inserts the tip as
// its first member under "tip".
JsVal with_tip(const char* rest, const char* tip = kTip) {
  JsVal in = J(rest);
  in.as_object().insert(in.as_object().begin(), {ascii_units("tip"), J(tip)});
  return in;
}

// The kinds archive sends for an empty slot: root and slot checks, then a temporary copy, a size
// check and publish.
constexpr const char* kEmptySlot = "root-real mkdir reconfine is-link slot-stat copy-temp sizes publish";
// The kinds for a slot holding a differing copy. The copy is minted, copied, stamped, read back
// and published as a kept version, the tip is repointed to it, and then the normal copy follows.
constexpr const char* kKept =
    "root-real mkdir reconfine is-link slot-stat slot-read digests kept-mint kept-copy kept-stamp "
    "kept-read kept-publish tip-repoint copy-temp sizes publish";
// The twelve kinds of commit: the empty-slot archive, then mint, stamp, prior-history and
// stamp-commit.
constexpr const char* kCommit =
    "root-real mkdir reconfine is-link slot-stat copy-temp sizes publish mint stamp prior-history "
    "stamp-commit";

// Runs fail_each three times over the same good answers and main sequence. The first run uses the
// error answer and checks against on_error. The other two use undefined and a wrong shape and
// check against on_error with the otherwise entries patched in by index.
void for_each_bad(const char* machine, const JsVal& input, const Answers& good, const char* main,
                  const std::vector<Failed>& on_error,
                  const std::vector<std::pair<std::size_t, Failed>>& otherwise = {}) {
  using namespace testing;
  fail_each(machine, input, kArchiveKinds, good, error_answer(), main, on_error);
  const std::vector<Failed> other = patched(on_error, otherwise);
  fail_each(machine, input, kArchiveKinds, good, JsVal(), main, other);
  fail_each(machine, input, kArchiveKinds, good, wrong_shape(), main, other);
}

// Malformed input is refused before any request. A missing or non-object tip, including an array
// input, gives no-manifest. An id that is missing, not a string or contains a slash gives no-id. A
// missing or refused lineage gives no-lineage.
TEST(Archive, InputChecksAskNothing) {
  struct Case {
    const char* input;
    const char* end;
  } cases[] = {
      {R"({})", R"({"end":"failed","why":"no-manifest"})"},
      {R"({"tip":0})", R"({"end":"failed","why":"no-manifest"})"},
      {R"({"tip":{"lineage_id":"L1"}})", R"({"end":"failed","why":"no-id"})"},
      {R"({"tip":{"id":"a/b","lineage_id":"L1"}})", R"({"end":"failed","why":"no-id"})"},
      {R"({"tip":{"id":7,"lineage_id":"L1"}})", R"({"end":"failed","why":"no-id"})"},
      {R"({"tip":{"id":"v2"}})", R"({"end":"failed","why":"no-lineage"})"},
      {R"({"tip":{"id":"v2","lineage_id":"con"}})", R"({"end":"failed","why":"no-lineage"})"},
      {R"([1])", R"({"end":"failed","why":"no-manifest"})"},
  };
  for (const Case& c : cases) {
    Host host = host_with(empty_slot());
    Played p = play("archive", J(c.input), host);
    // An empty kinds string proves the host was never asked anything.
    EXPECT_EQ(p.kinds(), "") << c.input;
    EXPECT_EQ(show(p.end), c.end) << c.input;
  }
}

// Each case names only the answers it changes; the kinds string shows where archive stops. A link
// stops right after is-link. A slot with the same id and "same" digests ends archived without any
// copy. A slot with a different id, or the Number 2 against "v2", ends slot-taken after slot-read.
TEST(Archive, Paths) {
  struct Case {
    const char* what;
    Answers answers;
    const char* kinds;
    const char* end;
  } cases[] = {
      {"empty slot", empty_slot(), kEmptySlot, R"({"end":"archived"})"},
      {"slot is a link", {{"is-link", JsVal::boolean(true)}}, "root-real mkdir reconfine is-link",
       R"({"end":"failed","why":"slot-link"})"},
      {"slot holds this version already",
       {{"slot-stat", JsVal::ascii("file")}, {"slot-read", J(R"({"id":"v2"})")},
        {"digests", JsVal::ascii("same")}},
       "root-real mkdir reconfine is-link slot-stat slot-read digests", R"({"end":"archived"})"},
      {"slot holds another version",
       {{"slot-stat", JsVal::ascii("file")}, {"slot-read", J(R"({"id":"v1"})")}},
       "root-real mkdir reconfine is-link slot-stat slot-read",
       R"({"end":"failed","why":"slot-taken"})"},
      {"slot id is a Number, not strictly equal",
       {{"slot-stat", JsVal::ascii("file")}, {"slot-read", J(R"({"id":2})")}},
       "root-real mkdir reconfine is-link slot-stat slot-read",
       R"({"end":"failed","why":"slot-taken"})"},
      {"differing copy kept", occupied_slot(), kKept, R"({"end":"archived-kept","kept":"k1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answers answers = empty_slot();
    // Prepending puts the case's answers ahead of empty_slot's, so they take the place of the
    // empty-slot defaults for the same kinds.
    answers.insert(answers.begin(), c.answers.begin(), c.answers.end());
    Host host = host_with(answers);
    Played p = play("archive", with_tip("{}"), host);
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(show(p.end), c.end);
  }
}

// On the keep path the kept copy is stamped with the minted id k1 and the slot manifest's parent
// v1 plus a fixed note, and the tip is then repointed to k1.
TEST(Archive, KeptStamp) {
  Host host = host_with(occupied_slot());
  Played p = play("archive", with_tip("{}"), host);
  EXPECT_EQ(show(p.args_of("kept-stamp")),
            R"({"id":"k1","parent_version_id":"v1","version_note":"An earlier copy of this )"
            R"(version, kept when the next version was made."})");
  EXPECT_EQ(show(p.args_of("tip-repoint")), R"("k1")");
  // In this play, only kept-stamp and tip-repoint carry an argument under "a"; every other request
  // has none.
  for (const JsVal& r : p.requests)
    EXPECT_EQ(get(r, "a").is_undefined(),
              !is_string_eq(get(r, "k"), "kept-stamp") && !is_string_eq(get(r, "k"), "tip-repoint"));

  // A slot parent that is not a safe token becomes null.
  Answers answers = occupied_slot();
  // A slot parent containing a path separator still takes the keep path, since the ids match and
  // the digests differ, but the stamp records its parent as null.
  answers.insert(answers.begin(), {"slot-read", J(R"({"id":"v2","parent_version_id":"../v1"})")});
  Host odd = host_with(answers);
  Played q = play("archive", with_tip("{}"), odd);
  EXPECT_EQ(show(get(q.args_of("kept-stamp"), "parent_version_id")), "null");
}

// Minted ids become a stamp's identity: the failure marker, or anything that is not a safe
// token of at most 64 units, ends the conversation before anything is written under it.
TEST(Archive, MintedIdsAreChecked) {
  // Six refused ids: the error marker, undefined, the empty string, a slash, a Number and a
  // 65-unit string. Each one must stop its machine at the request that minted it.
  const JsVal bad[] = {JsVal::ascii("error"), JsVal(),   JsVal::ascii(""), JsVal::ascii("a/b"),
                       JsVal::number(12),     JsVal::ascii(std::string(65, 'k'))};
  for (const JsVal& id : bad) {
    SCOPED_TRACE(show(id));
    Answers kept = occupied_slot();
    // Overriding only kept-mint: archive reaches the keep path and throws at kept-mint, before
    // kept-copy writes anything.
    kept.insert(kept.begin(), {"kept-mint", id});
    Host a = host_with(kept);
    Played p = play("archive", with_tip("{}"), a);
    EXPECT_EQ(p.kinds(), "root-real mkdir reconfine is-link slot-stat slot-read digests kept-mint");
    EXPECT_EQ(show(p.end), R"({"end":"threw","at":"kept-mint"})");

    Answers fresh = empty_slot();
    // The same ids given to mint end advance and commit after the empty-slot archive, so stamp is
    // never sent.
    fresh.insert(fresh.begin(), {"mint", id});
    Host b = host_with(fresh);
    Played q = play("advance", with_tip(R"({"now":"t","versionKind":"incremental"})"), b);
    EXPECT_EQ(q.kinds(), std::string(kEmptySlot) + " mint");
    EXPECT_EQ(show(q.end), R"({"end":"threw","at":"mint"})");

    Host c = host_with(fresh);
    Played r = play("commit", with_tip(R"({"versionKind":"incremental","origin":"existing"})"), c);
    EXPECT_EQ(show(r.end), R"({"end":"threw","at":"mint"})");
    EXPECT_EQ(r.kinds(), std::string(kEmptySlot) + " mint");
  }
  // The longest id a token may have is taken.
  Answers fresh = empty_slot();
  // 64 units is the bound: the same string one unit longer is among the refused ids above. The
  // advance here has no versionKind and still ends advanced.
  fresh.insert(fresh.begin(), {"mint", JsVal::ascii(std::string(64, 'k'))});
  Host ok = host_with(fresh);
  Played p = play("advance", with_tip(R"({"now":"t"})"), ok);
  EXPECT_EQ(get(p.end, "end"), JsVal::ascii("advanced"));
}

TEST(Archive, EachRequestFailed) {
  const JsVal in = with_tip("{}");
  // Empty-slot path: a failed root-real, mkdir or reconfine ends with its own why. A failed
  // is-link or slot-stat answer counts as not a link and not occupied, so archiving completes. A
  // failed sizes drops the temporary and ends unverified.
  for_each_bad("archive", in, empty_slot(), kEmptySlot,
               {
                   {"root-real", R"({"end":"failed","why":"root"})"},
                   {"root-real mkdir", R"({"end":"failed","why":"mkdir"})"},
                   {"root-real mkdir reconfine", R"({"end":"failed","why":"reconfine"})"},
                   {kEmptySlot, R"({"end":"archived"})"},  // only true is a link
                   {kEmptySlot, R"({"end":"archived"})"},  // only "file" is occupied
                   {"root-real mkdir reconfine is-link slot-stat copy-temp",
                    R"({"end":"threw","at":"copy-temp"})"},
                   {"root-real mkdir reconfine is-link slot-stat copy-temp sizes drop-temp",
                    R"({"end":"failed","why":"unverified"})"},
                   {kEmptySlot, R"({"end":"threw","at":"publish"})"},
               });
  // On the keep path, a failure from kept-copy through kept-publish drops the kept temporary and
  // ends stale-prearchive. A failed tip-repoint removes the published kept copy instead.
  const char* stale_before_repoint =
      R"({"end":"failed","why":"stale-prearchive"})";
  // Once the tip has been repointed, failures in the main copy report tipRestamped alongside
  // unverified.
  const char* restamped = R"({"end":"failed","why":"unverified","tipRestamped":true})";
  const std::string to_keep =
      "root-real mkdir reconfine is-link slot-stat slot-read digests kept-mint ";
  const std::string to_copy = to_keep + "kept-copy kept-stamp kept-read kept-publish tip-repoint ";
  // For an occupied slot, a failed slot-stat makes the slot look empty, a failed slot-read ends
  // slot-taken, and a failed digests answer counts as differing, so the copy is still kept.
  for_each_bad(
      "archive", in, occupied_slot(), kKept,
      {
          {"root-real", R"({"end":"failed","why":"root"})"},
          {"root-real mkdir", R"({"end":"failed","why":"mkdir"})"},
          {"root-real mkdir reconfine", R"({"end":"failed","why":"reconfine"})"},
          {kKept, R"({"end":"archived-kept","kept":"k1"})"},
          {kEmptySlot, R"({"end":"archived"})"},
          {"root-real mkdir reconfine is-link slot-stat slot-read",
           R"({"end":"failed","why":"slot-taken"})"},
          {kKept, R"({"end":"archived-kept","kept":"k1"})"},  // only "same" is the same
          {"root-real mkdir reconfine is-link slot-stat slot-read digests kept-mint",
           R"({"end":"threw","at":"kept-mint"})"},
          {(to_keep + "kept-copy kept-drop-temp").c_str(), stale_before_repoint},
          {(to_keep + "kept-copy kept-stamp kept-drop-temp").c_str(), stale_before_repoint},
          {(to_keep + "kept-copy kept-stamp kept-read kept-drop-temp").c_str(),
           stale_before_repoint},
          {(to_keep + "kept-copy kept-stamp kept-read kept-publish kept-drop-temp").c_str(),
           stale_before_repoint},
          {(to_copy + "kept-remove").c_str(), stale_before_repoint},
          {(to_copy + "copy-temp drop-temp").c_str(), restamped},
          {(to_copy + "copy-temp sizes drop-temp").c_str(), restamped},
          {(to_copy + "copy-temp sizes publish drop-temp").c_str(), restamped},
      });
}

// Replacement from 1.2 gives 2.0 with sequence 3. The stamp takes the new id, the tip as parent,
// now for both created_at and updated_at, and a null kept_copy.
TEST(Advance, StampsTheNextVersion) {
  Host host = host_with(empty_slot());
  Played p = play("advance", with_tip(R"({"now":"2024-03-01T12:00:00.000Z","versionKind":"replacement"})"), host);
  EXPECT_EQ(p.kinds(), std::string(kEmptySlot) + " mint stamp");
  EXPECT_EQ(show(p.end), R"({"end":"advanced","id":"n1","version":"2.0"})");
  EXPECT_EQ(show(p.args_of("stamp")),
            R"({"id":"n1","parent_version_id":"v2","version_seq":3,"version":"2.0",)"
            R"("created_at":"2024-03-01T12:00:00.000Z","updated_at":"2024-03-01T12:00:00.000Z",)"
            R"("kept_copy":null})");

  // No kind: no display number; no Number sequence: 2.
  Host again = host_with(empty_slot());
  // A blank kind leaves "version" out of the stamp and makes the end's version undefined. The
  // String "2" is not read as a sequence Number.
  Played q = play("advance",
                  with_tip(R"({"now":"t","versionKind":"  "})",
                           R"({"id":"v2","lineage_id":"L1","version":"1.2","version_seq":"2"})"),
                  again);
  EXPECT_EQ(show(q.args_of("stamp")),
            R"({"id":"n1","parent_version_id":"v2","version_seq":2,"created_at":"t",)"
            R"("updated_at":"t","kept_copy":null})");
  EXPECT_EQ(show(q.end), R"({"end":"advanced","id":"n1","version":undefined})");
}

// Given tip 0, advance reads the tip instead of failing as archive does. The read answer is then
// checked like an input tip: null or "" gives no-manifest, and an object without an id gives
// no-id.
TEST(Advance, ReadsTheTipWhenNotGiven) {
  struct Case {
    JsVal read;
    const char* kinds;
    const char* end;
  } cases[] = {
      {JsVal::ascii("error"), "tip-read", R"({"end":"threw","at":"tip-read"})"},
      {JsVal::null(), "tip-read", R"({"end":"failed","why":"no-manifest"})"},
      {JsVal::ascii(""), "tip-read", R"({"end":"failed","why":"no-manifest"})"},
      {J(R"({"ok":true})"), "tip-read", R"({"end":"failed","why":"no-id"})"},
      {J(kTip), "tip-read root-real mkdir reconfine is-link slot-stat copy-temp sizes publish mint stamp",
       R"({"end":"advanced","id":"n1","version":"1.3"})"},
  };
  for (const Case& c : cases) {
    Answers answers = empty_slot();
    // tip-read is prepended; the other kinds keep their empty-slot answers.
    answers.insert(answers.begin(), {"tip-read", c.read});
    Host host = host_with(answers);
    Played p = play("advance", J(R"({"tip":0,"now":"t","versionKind":"incremental"})"), host);
    EXPECT_EQ(p.kinds(), c.kinds) << show(c.read);
    EXPECT_EQ(show(p.end), c.end) << show(c.read);
  }
}

// A failed archive ends advance with archive's own end and no mint. An archived-kept end lets
// advance go on to mint and stamp.
TEST(Advance, ArchiveEndsPassOnUnchanged) {
  Answers answers = empty_slot();
  answers.insert(answers.begin(), {{"slot-stat", JsVal::ascii("file")}, {"slot-read", J(R"({"id":"x"})")}});
  Host host = host_with(answers);
  Played p = play("advance", with_tip(R"({"now":"t","versionKind":"incremental"})"), host);
  EXPECT_EQ(p.kinds(), "root-real mkdir reconfine is-link slot-stat slot-read");
  EXPECT_EQ(show(p.end), R"({"end":"failed","why":"slot-taken"})");

  Host kept = host_with(occupied_slot());
  Played q = play("advance", with_tip(R"({"now":"t","versionKind":"incremental"})"), kept);
  EXPECT_EQ(q.kinds(), std::string(kKept) + " mint stamp");
  EXPECT_EQ(show(q.end), R"({"end":"advanced","id":"n1","version":"1.3"})");
}

// Advance ends like archive through publish. After that, a failed mint or stamp throws at that
// request, and a failed is-link or slot-stat answer still lets it advance to 1.3.
TEST(Advance, EachRequestFailed) {
  const std::string base = kEmptySlot;
  for_each_bad("advance", with_tip(R"({"now":"t","versionKind":"incremental"})"), empty_slot(),
               (base + " mint stamp").c_str(),
               {
                   {"root-real", R"({"end":"failed","why":"root"})"},
                   {"root-real mkdir", R"({"end":"failed","why":"mkdir"})"},
                   {"root-real mkdir reconfine", R"({"end":"failed","why":"reconfine"})"},
                   {(base + " mint stamp").c_str(), R"({"end":"advanced","id":"n1","version":"1.3"})"},
                   {(base + " mint stamp").c_str(), R"({"end":"advanced","id":"n1","version":"1.3"})"},
                   {"root-real mkdir reconfine is-link slot-stat copy-temp",
                    R"({"end":"threw","at":"copy-temp"})"},
                   {"root-real mkdir reconfine is-link slot-stat copy-temp sizes drop-temp",
                    R"({"end":"failed","why":"unverified"})"},
                   {kEmptySlot, R"({"end":"threw","at":"publish"})"},
                   {(base + " mint").c_str(), R"({"end":"threw","at":"mint"})"},
                   {(base + " mint stamp").c_str(), R"({"end":"threw","at":"stamp"})"},
               });
}

// A display number the arithmetic refuses (an Object "version") stops the machine the way the
// host's own code would take over.
TEST(Advance, RefusedDisplayNumberDiverges) {
  // With an Object version the play stops after mint, before stamp, and reports diverged instead
  // of an end.
  Host host = host_with(empty_slot());
  Played p = play("advance",
                  with_tip(R"({"now":"t","versionKind":"incremental"})",
                           R"({"id":"v2","lineage_id":"L1","version":{"major":1}})"),
                  host);
  EXPECT_EQ(p.error, "diverged");
  EXPECT_EQ(p.kinds(), std::string(kEmptySlot) + " mint");
}

// Commit input for an incremental change to the existing document, with empty change text and both
// offsets zero.
const char* const kCommitIn =
    R"({"versionKind":"incremental","origin":"existing","now":"2024-03-01T12:00:00.000Z",)"
    R"("changeText":"","author":"ann","offsets":{"now":0,"created":0}})";

// Empty change text yields an "Updated to" note naming the new number. Author and version_history
// appear in the stamp-commit fields.
TEST(Commit, TwelveRequests) {
  Host host = host_with(empty_slot());
  Played p = play("commit", with_tip(kCommitIn), host);
  EXPECT_EQ(p.kinds(), kCommit);
  EXPECT_EQ(show(p.end),
            R"({"end":"committed","id":"n1","version":"1.3","change":"Updated to v1.3"})");
  const JsVal& fields = p.args_of("stamp-commit");
  EXPECT_EQ(show(get(fields, "id")), R"("n1")");
  EXPECT_EQ(show(get(fields, "parent_version_id")), R"("v2")");
  EXPECT_EQ(show(get(fields, "version")), R"("1.3")");
  EXPECT_EQ(show(get(fields, "author")), R"("ann")");
  // With origin "existing" steps stays unset, unlike scratch, which writes an empty list.
  EXPECT_TRUE(get(fields, "steps").is_undefined());
  EXPECT_TRUE(get(fields, "version_history").is_array()) << show(fields);

  // Without a tip in the input it is read first.
  Answers answers = empty_slot();
  answers.insert(answers.begin(), {"tip-read", J(kTip)});
  Host reading = host_with(answers);
  Played q = play("commit", J(kCommitIn), reading);
  EXPECT_EQ(q.kinds(), std::string("tip-read ") + kCommit);
  EXPECT_EQ(show(q.end), show(p.end));
}

// Kind and origin must match exactly: a trailing space, a capital or origin "blank" fails with no
// request. Incremental on 1.9 gives 1.10 rather than rolling over to 2.0; replacement gives 2.0.
// Blank change text falls back to a note that depends on origin; other text is trimmed.
TEST(Commit, InputAndTexts) {
  struct Case {
    const char* input;
    const char* tip_version;
    const char* end;
  } cases[] = {
      {R"({"versionKind":"incremental ","origin":"existing"})", "1.2",
       R"({"end":"failed","why":"kind"})"},
      {R"({"versionKind":"Incremental","origin":"existing"})", "1.2",
       R"({"end":"failed","why":"kind"})"},
      {R"({"versionKind":"replacement","origin":"blank"})", "1.2",
       R"({"end":"failed","why":"origin"})"},
      {R"({"versionKind":"incremental","origin":"existing"})", "1.9",
       R"({"end":"committed","id":"n1","version":"1.10","change":"Updated to v1.10"})"},
      {R"({"versionKind":"replacement","origin":"existing"})", "1.9",
       R"({"end":"committed","id":"n1","version":"2.0","change":"Updated to v2.0"})"},
      {R"({"versionKind":"incremental","origin":"existing","changeText":"   "})", "1.2",
       R"({"end":"committed","id":"n1","version":"1.3","change":"Updated to v1.3"})"},
      {R"({"versionKind":"incremental","origin":"scratch","changeText":"   "})", "1.2",
       R"({"end":"committed","id":"n1","version":"1.3","change":"Started v1.3 from a blank document"})"},
      {R"({"versionKind":"incremental","origin":"existing","changeText":"  Fixed step 2 "})", "1.2",
       R"({"end":"committed","id":"n1","version":"1.3","change":"Fixed step 2"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    JsVal in = J(c.input);
    JsVal tip = J(kTip);
    *find(tip, "version") = JsVal::ascii(c.tip_version);
    // The tip, now and offsets are appended after the case's own fields; only the tip's display
    // number varies per case.
    in.as_object().push_back({ascii_units("tip"), tip});
    in.as_object().push_back({ascii_units("now"), JsVal::ascii("2024-03-01T12:00:00.000Z")});
    in.as_object().push_back({ascii_units("offsets"), J(R"({"now":0,"created":0})")});
    Host host = host_with(empty_slot());
    Played p = play("commit", in, host);
    EXPECT_EQ(show(p.end), c.end);
    // Every failing case fails in the input checks, so no request may have been sent.
    if (is_string_eq(get(p.end, "end"), "failed")) {
      EXPECT_EQ(p.kinds(), "");
    }
  }
}

// A scratch commit writes empty steps and original_frames, and an empty author is left out of the
// fields.
TEST(Commit, ScratchEmptiesTheSteps) {
  JsVal in = with_tip(kCommitIn);
  *find(in, "origin") = JsVal::ascii("scratch");
  *find(in, "author") = JsVal::ascii("");
  Host host = host_with(empty_slot());
  Played p = play("commit", in, host);
  const JsVal& fields = p.args_of("stamp-commit");
  EXPECT_EQ(show(get(fields, "steps")), "[]");
  EXPECT_EQ(show(get(fields, "original_frames")), "[]");
  EXPECT_TRUE(get(fields, "author").is_undefined());  // a falsy author is not set
}

// An unparseable now makes the field computation refuse, so the play diverges after prior-history
// and stamp-commit is never sent.
TEST(Commit, RefusedFieldsDiverge) {
  // A day the fields cannot compute.
  JsVal in = with_tip(kCommitIn);
  *find(in, "now") = JsVal::ascii("yesterday");
  Host host = host_with(empty_slot());
  Played p = play("commit", in, host);
  EXPECT_EQ(p.error, "diverged");
  // Cutting at the last space drops the final kind, stamp-commit, from kCommit.
  EXPECT_EQ(p.kinds(), std::string(kCommit).substr(0, std::string(kCommit).rfind(' ')));
}

// Commit matches advance through stamp. Beyond that, a failed prior-history still commits, and a
// failed stamp-commit throws there.
TEST(Commit, EachRequestFailed) {
  const std::string base = kEmptySlot;
  const char* done = R"({"end":"committed","id":"n1","version":"1.3","change":"Updated to v1.3"})";
  for_each_bad("commit", with_tip(kCommitIn), empty_slot(), kCommit,
               {
                   {"root-real", R"({"end":"failed","why":"root"})"},
                   {"root-real mkdir", R"({"end":"failed","why":"mkdir"})"},
                   {"root-real mkdir reconfine", R"({"end":"failed","why":"reconfine"})"},
                   {kCommit, done},
                   {kCommit, done},
                   {"root-real mkdir reconfine is-link slot-stat copy-temp",
                    R"({"end":"threw","at":"copy-temp"})"},
                   {"root-real mkdir reconfine is-link slot-stat copy-temp sizes drop-temp",
                    R"({"end":"failed","why":"unverified"})"},
                   {kEmptySlot, R"({"end":"threw","at":"publish"})"},
                   {(base + " mint").c_str(), R"({"end":"threw","at":"mint"})"},
                   {(base + " mint stamp").c_str(), R"({"end":"threw","at":"stamp"})"},
                   {kCommit, done},  // anything but an Array is no history
                   {kCommit, R"({"end":"threw","at":"stamp-commit"})"},
               });
}

// The tip being deleted: v3, whose parent v2 becomes the new tip.
const char* const kDeleteTip = R"({"id":"v3","lineage_id":"L1","parent_version_id":"v2"})";

// The parent manifest, a children list that includes the parent's own id, and verified sizes.
Answers parent_with_children() {
  return {{"prior-read", J(R"({"id":"v2","version":"1.2"})")},
          {"children", J(R"(["c1","v2","c2"])")},
          {"sizes", JsVal::boolean(true)}};
}

// The kinds the deleteTip host knows. relink is sent once per child, and unrelink undoes relinks
// when a later step fails.
const std::vector<std::string> kDeleteKinds = {
    "prior-resolve", "prior-read", "children", "relink", "unrelink", "bin-dir", "bin-copy",
    "bin-trash", "bin-clean", "promote-copy", "sizes", "promote-publish", "drop-temp",
    "unlink-prior"};

Host delete_host(const Answers& answers) {
  return testing::failing_at(kDeleteKinds, answers, testing::kNoFailure, JsVal());
}

// bin 1 is not true, so no bin requests are sent. Every child except the parent is relinked, then
// the parent is promoted and the prior unlinked.
TEST(DeleteTip, Deletes) {
  Host host = delete_host(parent_with_children());
  Played p = play("deleteTip", with_tip(R"({"bin":1})", kDeleteTip), host);
  EXPECT_EQ(p.kinds(),
            "prior-resolve prior-read children relink relink promote-copy sizes promote-publish "
            "unlink-prior");
  EXPECT_EQ(show(p.args_of("prior-resolve")), R"("v2")");
  EXPECT_EQ(show(p.args_of("relink", 0)), R"("c1")");
  EXPECT_EQ(show(p.args_of("relink", 1)), R"("c2")");  // the parent itself is skipped
  EXPECT_EQ(show(p.end), R"({"end":"deleted","deleted":"v3","newTip":"v2","version":"1.2"})");

  Answers plain = parent_with_children();
  // A Number version gives an empty version in the end, and an object children answer relinks
  // nothing. bin true adds the four bin requests before promotion.
  plain.insert(plain.begin(), {{"prior-read", J(R"({"id":"v2","version":0})")}, {"children", J(R"({"0":"c1"})")}});
  Host bare = delete_host(plain);
  Played q = play("deleteTip", with_tip(R"({"bin":true})", kDeleteTip), bare);
  EXPECT_EQ(q.kinds(),
            "prior-resolve prior-read children bin-dir bin-copy bin-trash bin-clean promote-copy "
            "sizes promote-publish unlink-prior");
  EXPECT_EQ(show(q.end), R"({"end":"deleted","deleted":"v3","newTip":"v2","version":""})");
}

// Children are relinked exactly as given, including Objects, Numbers and null. Only the string
// equal to the parent id is skipped.
TEST(DeleteTip, ChildrenAreUsedAsGiven) {
  Answers answers = parent_with_children();
  answers.insert(answers.begin(), {"children", J(R"([{"id":"v2"},7,null,"v2"])")});
  Host host = delete_host(answers);
  Played p = play("deleteTip", with_tip("{}", kDeleteTip), host);
  EXPECT_EQ(p.kinds(),
            "prior-resolve prior-read children relink relink relink promote-copy sizes "
            "promote-publish unlink-prior");
  EXPECT_EQ(show(p.args_of("relink", 0)), R"({"id":"v2"})");
  EXPECT_EQ(show(p.args_of("relink", 1)), "7");
  EXPECT_EQ(show(p.args_of("relink", 2)), "null");
}

// deleteTip checks its input before any request. A missing or non-string id gives no-id. A parent
// that is missing, null or not a safe token gives only-version.
TEST(DeleteTip, InputChecksAskNothing) {
  struct Case {
    const char* input;
    const char* end;
  } cases[] = {
      {R"({})", R"({"end":"failed","why":"no-id"})"},
      {R"({"tip":{"id":"v3"}})", R"({"end":"failed","why":"only-version"})"},
      {R"({"tip":{"id":"v3","parent_version_id":null}})", R"({"end":"failed","why":"only-version"})"},
      {R"({"tip":{"id":"v3","parent_version_id":"../v2"}})", R"({"end":"failed","why":"only-version"})"},
      {R"({"tip":{"id":["v3"],"parent_version_id":"v2"}})", R"({"end":"failed","why":"no-id"})"},
  };
  for (const Case& c : cases) {
    Host host = delete_host(parent_with_children());
    Played p = play("deleteTip", J(c.input), host);
    EXPECT_EQ(p.kinds(), "") << c.input;
    EXPECT_EQ(show(p.end), c.end) << c.input;
  }
}

// promote-copy fails after both relinks. The temporary is dropped, the children are unrelinked
// last first (c2, then c1), and the one unrelink answered with an error is counted in stuck.
TEST(DeleteTip, UnrelinksLastFirstAndCountsTheStuck) {
  Answers answers = parent_with_children();
  answers.insert(answers.begin(), {"promote-copy", JsVal::ascii("error")});
  Host host = delete_host(answers);
  // The two unrelink requests are answered ok and then error, in that order.
  host.on("unrelink", {JsVal::ascii("ok"), JsVal::ascii("error")});
  Played p = play("deleteTip", with_tip("{}", kDeleteTip), host);
  EXPECT_EQ(p.kinds(),
            "prior-resolve prior-read children relink relink promote-copy drop-temp unrelink "
            "unrelink");
  EXPECT_EQ(show(p.args_of("unrelink", 0)), R"("c2")");
  EXPECT_EQ(show(p.args_of("unrelink", 1)), R"("c1")");
  EXPECT_EQ(show(p.end), R"({"end":"failed","why":"promote","stuck":1})");
}

TEST(DeleteTip, EachRequestFailed) {
  const JsVal in = with_tip(R"({"bin":true})", kDeleteTip);
  const char* main =
      "prior-resolve prior-read children relink relink bin-dir bin-copy bin-trash bin-clean "
      "promote-copy sizes promote-publish unlink-prior";
  const char* deleted = R"({"end":"deleted","deleted":"v3","newTip":"v2","version":"1.2"})";
  const std::string relinked = "prior-resolve prior-read children relink relink ";
  const std::string binned = relinked + "bin-dir bin-copy bin-trash bin-clean ";
  const std::string undo = " unrelink unrelink";
  using testing::fail_each;
  // Entries follow main in order. A failed second relink undoes only the first. Any failure after
  // the relinks unrelinks both, and a bin failure after bin-copy also runs bin-clean. A failed
  // bin-clean or unlink-prior still ends deleted.
  const std::vector<Failed> on_error = {
      {"prior-resolve", R"({"end":"failed","why":"prior-unsafe"})"},
      {"prior-resolve prior-read", R"({"end":"failed","why":"prior-unavailable"})"},
      {"prior-resolve prior-read children", R"({"end":"failed","why":"children"})"},
      {"prior-resolve prior-read children relink", R"({"end":"failed","why":"relink"})"},
      {"prior-resolve prior-read children relink relink unrelink",
       R"({"end":"failed","why":"relink"})"},
      {(relinked + "bin-dir" + undo).c_str(), R"({"end":"failed","why":"bin"})"},
      {(relinked + "bin-dir bin-copy" + undo + " bin-clean").c_str(),
       R"({"end":"failed","why":"bin"})"},
      {(relinked + "bin-dir bin-copy bin-trash" + undo + " bin-clean").c_str(),
       R"({"end":"failed","why":"bin"})"},
      {main, deleted},
      {(binned + "promote-copy drop-temp" + undo).c_str(), R"({"end":"failed","why":"promote"})"},
      {(binned + "promote-copy sizes drop-temp" + undo).c_str(),
       R"({"end":"failed","why":"unverified"})"},
      {(binned + "promote-copy sizes promote-publish drop-temp" + undo).c_str(),
       R"({"end":"failed","why":"promote"})"},
      {main, deleted},
  };
  fail_each("deleteTip", in, kDeleteKinds, parent_with_children(), testing::error_answer(), main,
            on_error);
  const std::string no_children =
      "prior-resolve prior-read children bin-dir bin-copy bin-trash bin-clean promote-copy sizes "
      "promote-publish unlink-prior";
  // For undefined or wrong-shaped answers, a failed prior-read ends prior-unverified. A failed
  // children answer means no children, so no relinks are sent and the deletion completes.
  const std::vector<Failed> otherwise = testing::patched(
      on_error, {{1, {"prior-resolve prior-read", R"({"end":"failed","why":"prior-unverified"})"}},
                 {2, {no_children.c_str(), deleted}}});
  fail_each("deleteTip", in, kDeleteKinds, parent_with_children(), JsVal(), main, otherwise);
  fail_each("deleteTip", in, kDeleteKinds, parent_with_children(), testing::wrong_shape(), main,
            otherwise);
}

}  // namespace
}  // namespace morvid
