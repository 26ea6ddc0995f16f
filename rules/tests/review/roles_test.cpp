// Roles and capabilities: the capability table, the write-rule table, routes and the small
// permission rules, called by name as the host calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "morvid/rules/call.hpp"
#include "review/roles.hpp"
#include "test_util.hpp"

namespace morvid {
namespace {

using testing::J;
using testing::show;

using testing::run;

// The capability table as "position reason bits", bits in capability order.
const char* const kCapabilityRows[] = {
    "ungoverned linked-personal-library 1111110",
    "ungoverned open-library 1111110",
    "ungoverned not-registered-to-your-orgs 1111110",
    "ungoverned roles-not-yet-known 1111110",
    "owner org-owner 1111111",
    "admin org-admin 1111111",
    "editor library-role 1111110",
    "contributor library-role 1110000",
    "reader library-role 1000000",
    "reader member-without-role 1000000",
    "reader registered-to-another-org 1000000",
    "reader personal-libraries-disallowed 1000000",
    "reader not-added-to-an-org 1000000",
    "reader registration-unsettled 1000000",
};

// The capabilities object of a row of the table above.
std::string caps_text(std::string_view row) {
  // A row splits at its first and last space, so reasons must not hold spaces. Example:
  // "contributor library-role 1110000" gives position "contributor", reason "library-role" and
  // bits "1110000".
  std::size_t a = row.find(' '), b = row.rfind(' ');
  std::string_view position = row.substr(0, a), reason = row.substr(a + 1, b - a - 1);
  std::string_view bits = row.substr(b + 1);
  // governed is false only for the ungoverned position. The bits map one to one onto kCapNames in
  // order.
  std::string out = std::string(R"({"governed":)") + (position == "ungoverned" ? "false" : "true") +
                    R"(,"position":")" + std::string(position) + R"(","reason":")" +
                    std::string(reason) + R"(","can":{)";
  // Reads bits[i] for every capability index, so each row needs exactly kCapCount bits. For the
  // contributor row, read, createSop and newVersion come out true and the other four false.
  for (std::size_t i = 0; i < kCapCount; ++i) {
    if (i) out += ",";
    out += "\"" + std::string(kCapNames[i]) + "\":" + (bits[i] == '1' ? "true" : "false");
  }
  return out + "}}";
}

// Matches "position reason " with the trailing space, so a reason that is a prefix of another
// cannot pick the wrong row.
std::string row_of(std::string_view position, std::string_view reason) {
  for (const char* r : kCapabilityRows) {
    std::string_view row = r;
    if (row.starts_with(std::string(position) + " " + std::string(reason) + " "))
      return caps_text(row);
  }
  // An unmatched pair returns text that can never equal a rule's output, so a mistyped expectation
  // shows up as a failed comparison.
  return "no such row";
}

// The capabilities object of a row, as a value to feed other rules.
JsVal caps_of(std::string_view position, std::string_view reason) {
  // Parses the row text, so other rules receive exactly the object capabilitiesFor would return.
  return J(row_of(position, reason));
}

// Every context maps to exactly one table row. From the cases: non-object contexts mean roles not
// yet known. Only linked === true and mode "open" (exact case) make a library ungoverned. Org
// owner or admin beats the library role. Any library object without a recognised role gives
// member-without-role. Otherwise the registration text and the rolesKnown and rolesEverFetched
// flags decide.
TEST(Capabilities, EveryContextLandsOnItsRow) {
  struct Case {
    const char* ctx;
    const char* position;
    const char* reason;
  };
  const Case cases[] = {
      {"{}", "ungoverned", "roles-not-yet-known"},
      {"null", "ungoverned", "roles-not-yet-known"},
      {"[]", "ungoverned", "roles-not-yet-known"},
      {R"("owner")", "ungoverned", "roles-not-yet-known"},
      {R"({"library":{"linked":true,"org":{"role":"owner"}}})", "ungoverned",
       "linked-personal-library"},
      {R"({"library":{"linked":1}})", "reader", "member-without-role"},
      {R"({"library":{"mode":"open","role":"reader"}})", "ungoverned", "open-library"},
      {R"({"library":{"mode":"Open"}})", "reader", "member-without-role"},
      {R"({"library":{"org":{"role":"owner"},"role":"reader"}})", "owner", "org-owner"},
      {R"({"library":{"org":{"role":"admin"}}})", "admin", "org-admin"},
      {R"({"library":{"org":{"role":"Owner"}}})", "reader", "member-without-role"},
      {R"({"library":{"org":{"role":"member"},"role":"contributor"}})", "contributor",
       "library-role"},
      {R"({"library":{"org":"owner","role":"editor"}})", "editor", "library-role"},
      {R"({"library":{"role":"reader"}})", "reader", "library-role"},
      {R"({"library":{"role":"owner"}})", "reader", "member-without-role"},
      {R"({"library":{},"registration":"elsewhere"})", "reader", "member-without-role"},
      {R"({"registration":"member-of-owner"})", "reader", "member-without-role"},
      {R"({"library":"x","registration":"elsewhere"})", "reader", "registered-to-another-org"},
      {R"({"registration":"barred"})", "reader", "personal-libraries-disallowed"},
      {R"({"registration":"unregistered","rolesKnown":true})", "reader", "not-added-to-an-org"},
      {R"({"registration":"registered"})", "ungoverned", "roles-not-yet-known"},
      {R"({"registration":"registered","rolesKnown":true})", "ungoverned",
       "not-registered-to-your-orgs"},
      {R"({"registration":"registered","rolesKnown":"yes"})", "ungoverned",
       "not-registered-to-your-orgs"},
      {R"({"registration":"registered","rolesEverFetched":true})", "reader",
       "registration-unsettled"},
      {R"({"rolesKnown":1})", "reader", "registration-unsettled"},
      {R"({"rolesEverFetched":1})", "ungoverned", "roles-not-yet-known"},
      {R"({"registration":"Elsewhere","rolesKnown":0})", "ungoverned", "roles-not-yet-known"},
  };
  // Collects each distinct result, to check below that the cases between them reach all fourteen
  // rows.
  std::set<std::string> seen;
  for (const Case& c : cases) {
    std::string got = run("capabilitiesFor", {J(c.ctx)});
    EXPECT_EQ(got, row_of(c.position, c.reason)) << c.ctx;
    seen.insert(got);
  }
  // The cases reach every row of the table.
  EXPECT_EQ(seen.size(), std::size(kCapabilityRows));
  // A call with no arguments behaves like an empty context.
  EXPECT_EQ(run("capabilitiesFor", {}), row_of("ungoverned", "roles-not-yet-known"));
}

// Only exact capability names set a bit, so "Publish" and "fly" are dropped. to_js always writes
// all seven in capability order.
TEST(Capabilities, CanOfIgnoresUnknownNames) {
  Can can = Can::of({"publish", "Publish", "read", "fly"});
  EXPECT_EQ(show(can.to_js()),
            R"({"read":true,"createSop":false,"newVersion":false,"replaceTip":false,)"
            R"("publish":true,"delete":false,"manageLibrary":false})");
}

// Non-object entries give null. A linked or open library gives "editor". An org owner or admin
// role wins over the library role. A missing or unrecognised role, compared case-sensitively,
// falls back to "reader".
TEST(Capabilities, LibraryRoleFor) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"[]", "null"},
      {R"({"linked":true,"org":{"role":"owner"}})", R"("editor")"},
      {R"({"mode":"open"})", R"("editor")"},
      {R"({"org":{"role":"admin"},"role":"reader"})", R"("admin")"},
      {R"({"org":{"role":"owner"}})", R"("owner")"},
      {R"({"org":{"role":"member"},"role":"contributor"})", R"("contributor")"},
      {R"({"role":"Editor"})", R"("reader")"},
      {"{}", R"("reader")"},
  };
  for (auto [entry, role] : cases) EXPECT_EQ(run("libraryRoleFor", {J(entry)}), role) << entry;
}

// Each predicate follows one capability bit: mayForkVisible follows publish (index 4), mayPropose
// follows newVersion (2) and mayWriteDerivedCache follows replaceTip (3).
TEST(Capabilities, Predicates) {
  struct Case {
    const char* rule;
    std::size_t cap;  // index in capability order
  };
  const Case rules[] = {{"mayForkVisible", 4}, {"mayPropose", 2}, {"mayWriteDerivedCache", 3}};
  for (const char* r : kCapabilityRows) {
    std::string_view row = r;
    JsVal caps = J(caps_text(row));
    for (const Case& c : rules) {
      // The bits start after the row's last space, so the capability bit sits at that offset plus
      // the index.
      const bool held = row[row.rfind(' ') + 1 + c.cap] == '1';
      EXPECT_EQ(run(c.rule, {caps}), held ? "true" : "false") << c.rule << " " << row;
    }
  }
  // A capability counts only as boolean true inside a "can" object: an array "can", 1, "true" or
  // null all give false.
  for (const char* odd : {"null", R"("x")", R"({"can":[true,true,true,true,true]})",
                          R"({"can":{"publish":1,"newVersion":"true","replaceTip":null}})"}) {
    for (const Case& c : rules) EXPECT_EQ(run(c.rule, {J(odd)}), "false") << c.rule << odd;
  }
}

// The write-rule table: operation, needed capability (for the facts given), shared-direct.
struct WriteRow {
  // An operation name exactly as the engine's write_rules() lists it.
  const char* op;
  // The capability the operation needs, given the facts below.
  const char* needs;
  // Whether an allowed write in the shared lane under the "two-lane" policy goes direct rather
  // than to review.
  bool shared_direct;
  // The default "{}" settles most needs. document-save, document-merge-content and
  // document-finalize-version need draft or mode facts, or their need is undecided
  // (NeedsByDraftStateAndMergeMode).
  const char* facts = "{}";
};
// Must name exactly the operations of write_rules(), no more and no fewer, as
// TableMatchesEveryOperation checks.
const WriteRow kWriteRows[] = {
    {"document-create-blank", "createSop", true},
    {"document-discard-blank", "createSop", true},
    {"process-save", "createSop", true},
    {"folder-create", "createSop", true},
    {"capture-text", "createSop", true},
    {"capture-submit", "createSop", true},
    {"capture-upload", "createSop", true},
    {"capture-upload-images", "createSop", true},
    {"capture-build-manual", "createSop", true},
    {"capture-build-mixed", "createSop", true},
    {"video-import-start", "createSop", true},
    {"video-import-more", "createSop", true},
    {"video-import-retry", "createSop", true},
    {"arrivals-admit", "createSop", true},
    {"arrivals-process-admit", "createSop", true},
    {"arrivals-discard", "createSop", true},
    {"arrivals-process-group", "createSop", true},
    {"arrivals-process-ungroup", "createSop", true},
    {"arrivals-process-update", "createSop", true},
    {"arrivals-process-remove-member", "createSop", true},
    {"document-commit-version", "newVersion", false},
    {"document-save", "replaceTip", false, R"({"draft":"live-draft"})"},
    {"document-merge-content", "replaceTip", false, R"({"mode":"replace"})"},
    {"document-finalize-version", "publish", false, R"({"draft":"unknown"})"},
    {"document-publish-version", "publish", true},
    {"doc-move", "replaceTip", true},
    {"process-move", "replaceTip", true},
    {"folder-move", "replaceTip", true},
    {"folder-rename", "replaceTip", true},
    {"dup-unlink", "replaceTip", true},
    {"dup-keep-separate", "replaceTip", true},
    {"dup-cross-reference", "replaceTip", true},
    {"lineage-merge", "replaceTip", true},
    {"lineage-split", "replaceTip", true},
    {"lineage-unmerge", "replaceTip", true},
    {"process-update", "replaceTip", false},
    {"document-update-changelog", "replaceTip", false},
    {"document-revert-to-version", "replaceTip", false},
    {"document-delete", "delete", true},
    {"document-discard-proposal", "delete", true},
    {"process-delete", "delete", true},
    {"version-delete", "delete", true},
    {"version-delete-current", "delete", true},
    {"folder-delete", "delete", true},
    {"dup-explain", "read", true},
};

// Capabilities holding exactly `names`, with a position.
JsVal caps_with(std::initializer_list<std::string_view> names, const char* position = "editor") {
  // A governed record whose can object holds exactly the named capabilities; names Can::of does
  // not know are dropped.
  return obj({{"governed", JsVal::boolean(true)},
              {"position", JsVal::ascii(position)},
              {"can", Can::of(names).to_js()}});
}
// All seven capabilities but one, with no governed or position field, so refusals built from it
// report position null.
JsVal caps_without(std::string_view missing) {
  Can all = Can::of(
      {"read", "createSop", "newVersion", "replaceTip", "publish", "delete", "manageLibrary"});
  // Clears the bit whose name equals `missing`; a name that is not a capability leaves all seven
  // set.
  for (std::size_t i = 0; i < kCapCount; ++i)
    if (kCapNames[i] == missing) all.bits[i] = false;
  return obj({{"can", all.to_js()}});
}

// Contexts that give each lane: personal when entry.org.id equals userId, shared when they differ,
// and unknown for a bare "registered" registration (see LaneOfEntryRegistrationAndUser).
JsVal lane_ctx(const char* lane) {
  if (std::string_view(lane) == "personal")
    return J(R"({"entry":{"org":{"id":"u1"}},"userId":"u1"})");
  if (std::string_view(lane) == "shared")
    return J(R"({"entry":{"org":{"id":"o9"}},"userId":"u1"})");
  return J(R"({"registration":"registered"})");
}

// writeRoute takes op, facts, capabilities, lane context and policy. A refusal of the call itself
// becomes "refusal:<code>", which no route name matches.
std::string route(const char* op, const char* facts, const JsVal& caps, const char* lane,
                  const char* policy) {
  Result<JsVal> r =
      call("writeRoute", {JsVal::ascii(op), J(facts), caps, lane_ctx(lane), JsVal::ascii(policy)});
  if (!r.ok()) return "refusal:" + r.refusal().code();
  // Besides returning the route, each call checks that the reported lane is the one the context
  // was built for.
  EXPECT_EQ(show(get(r.value(), "lane")), "\"" + std::string(lane) + "\"");
  return to_utf8(get(r.value(), "route").as_string());
}

// Compares the operation sets both ways, so an operation added to the engine without a row here
// fails as surely as a stale row.
TEST(WriteRules, TableMatchesEveryOperation) {
  std::set<std::string_view> listed;
  for (const WriteRow& w : kWriteRows) listed.insert(w.op);
  std::set<std::string_view> engine;
  for (const WriteRule& r : write_rules()) engine.insert(r.op);
  EXPECT_EQ(listed, engine);
}

// With only its needed capability each write is allowed with nothing adjusted. Without it, the
// refusal names that capability as code and action, the op as channel, and position null
// (caps_without sets none).
TEST(WriteRules, EachOperationNeedsItsCapability) {
  for (const WriteRow& w : kWriteRows) {
    SCOPED_TRACE(w.op);
    JsVal op = JsVal::ascii(w.op);
    EXPECT_EQ(run("writeVerdict", {op, J(w.facts), caps_with({w.needs})}),
              R"({"refused":null,"adjusted":undefined})");
    std::string refused = run("writeVerdict", {op, J(w.facts), caps_without(w.needs)});
    EXPECT_NE(refused.find(std::string(R"("code":")") + w.needs + R"(",)"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find(std::string(R"("channel":")") + w.op + R"(","action":")" + w.needs +
                           R"(","position":null})"),
              std::string::npos)
        << refused;

    // Routes of an allowed write without adjustment.
    JsVal caps = caps_with({w.needs});
    // Under "current" an allowed write always goes direct. Under "two-lane" the personal lane
    // stays direct, the shared lane follows shared_direct, and an unknown lane gives lane-unknown
    // except for read-only needs.
    for (const char* lane : {"personal", "shared", "unknown"})
      EXPECT_EQ(route(w.op, w.facts, caps, lane, "current"), "direct") << lane;
    EXPECT_EQ(route(w.op, w.facts, caps, "personal", "two-lane"), "direct");
    EXPECT_EQ(route(w.op, w.facts, caps, "shared", "two-lane"),
              w.shared_direct ? "direct" : "review");
    EXPECT_EQ(route(w.op, w.facts, caps, "unknown", "two-lane"),
              std::string_view(w.needs) == "read" ? "direct" : "lane-unknown");
    // A refused write goes nowhere, in every lane and policy.
    for (const char* policy : {"current", "two-lane"})
      for (const char* lane : {"personal", "shared", "unknown"})
        EXPECT_EQ(route(w.op, w.facts, caps_without(w.needs), lane, policy), "refused");
  }
}

// Names the engine does not list, including a case or trailing-space variant of a real one and the
// empty text, are allowed with no capabilities at all and route direct.
TEST(WriteRules, UnknownOperationsAreNotChecked) {
  for (const char* op : {"Document-save", "document-save ", "", "rename-everything"}) {
    EXPECT_EQ(run("writeVerdict", {JsVal::ascii(op), JsVal(), JsVal()}),
              R"({"refused":null,"adjusted":undefined})");
    for (const char* policy : {"current", "two-lane"})
      for (const char* lane : {"personal", "shared", "unknown"})
        EXPECT_EQ(route(op, "{}", JsVal(), lane, policy), "direct") << op << lane << policy;
  }
}

// Draft state decides document-save: "draft" needs newVersion, while "established" and the empty
// text need replaceTip. Merge mode "replace" (exact case) needs replaceTip even for drafts.
// Finalizing an established draft needs only read, a live draft needs publish. Missing or
// non-string state gives undecided.
TEST(WriteRules, NeedsByDraftStateAndMergeMode) {
  struct Case {
    const char* op;
    const char* facts;
    const char* needs;  // "undecided" when the draft state is required and missing
  };
  const Case cases[] = {
      {"document-save", "{}", "undecided"},
      {"document-save", R"({"draft":1})", "undecided"},
      {"document-save", R"({"draft":"draft"})", "newVersion"},
      {"document-save", R"({"draft":"established"})", "replaceTip"},
      {"document-save", R"({"draft":""})", "replaceTip"},
      {"document-merge-content", R"({"mode":"replace"})", "replaceTip"},
      {"document-merge-content", R"({"mode":"replace","draft":"draft"})", "replaceTip"},
      {"document-merge-content", R"({"mode":"Replace","draft":"draft"})", "newVersion"},
      {"document-merge-content", R"({"mode":"append"})", "undecided"},
      {"document-finalize-version", R"({"draft":"established"})", "read"},
      {"document-finalize-version", R"({"draft":"live-draft"})", "publish"},
      {"document-finalize-version", R"({"draft":null})", "undecided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.facts);
    const std::string_view needs = c.needs;
    // With no capabilities at all, every decided need is refused, so the refusal's action shows
    // which need was chosen.
    std::string refused = run("writeVerdict", {JsVal::ascii(c.op), J(c.facts), caps_with({})});
    if (needs == "undecided") {
      // An undecided refusal carries the op as channel but no action or position.
      EXPECT_EQ(refused, std::string(R"({"refused":{"ok":false,"refused":true,"code":"undecided",)"
                                     R"("error":"Morvid couldn’t confirm your access to this )"
                                     R"(library, so nothing was changed.","channel":")") +
                             c.op + R"("},"adjusted":undefined})");
      continue;
    }
    EXPECT_NE(refused.find(std::string(R"("action":")") + c.needs + "\""), std::string::npos)
        << refused;
    EXPECT_EQ(run("writeVerdict", {JsVal::ascii(c.op), J(c.facts), caps_with({c.needs})}),
              R"({"refused":null,"adjusted":undefined})");
  }
}

// Capabilities that cannot be read are undefined, a missing "can", or a "can" that is true or a
// string; these give the undecided refusal. A "can" array or object with non-true values is read
// as holding nothing, so doc-move gets the ordinary replaceTip refusal.
TEST(WriteRules, CapabilitiesThatCannotBeRead) {
  auto verdict = [](JsVal caps) {
    return run("writeVerdict", {JsVal::ascii("doc-move"), JsVal(), std::move(caps)});
  };
  const std::string undecided =
      R"({"refused":{"ok":false,"refused":true,"code":"undecided","error":"Morvid couldn’t )"
      R"(confirm your access to this library, so nothing was changed.","channel":"doc-move"},)"
      R"("adjusted":undefined})";
  EXPECT_EQ(verdict(JsVal()), undecided);
  EXPECT_EQ(verdict(J(R"({"can":true})")), undecided);
  EXPECT_EQ(verdict(J(R"({"can":"replaceTip"})")), undecided);
  EXPECT_EQ(verdict(J(R"({"position":"editor"})")), undecided);
  const std::string refused_prefix =
      R"({"refused":{"ok":false,"refused":true,"code":"replaceTip","error":"Your role in this )"
      R"(library doesn’t let you change the published SOP.","channel":"doc-move",)"
      R"("action":"replaceTip",)";
  // An Array "can" is readable but holds nothing.
  EXPECT_EQ(verdict(J(R"({"can":[true],"position":"editor"})")),
            refused_prefix + R"("position":"editor"},"adjusted":undefined})");
  // An empty position is reported as null, while a non-string position such as 7 is passed through
  // as given.
  EXPECT_EQ(verdict(J(R"({"can":{"replaceTip":1},"position":""})")),
            refused_prefix + R"("position":null},"adjusted":undefined})");
  EXPECT_EQ(verdict(J(R"({"can":{},"position":7})")),
            refused_prefix + R"("position":7},"adjusted":undefined})");
}

// Each capability code has its own message. Any other code, including "undecided", gets the
// could-not-confirm text.
TEST(WriteRules, RefusalMessages) {
  const std::pair<const char*, const char*> messages[] = {
      {"read", "You don’t have access to this library."},
      {"createSop", "Your role in this library doesn’t let you add SOPs."},
      {"newVersion", "Your role in this library doesn’t let you add versions."},
      {"replaceTip", "Your role in this library doesn’t let you change the published SOP."},
      {"publish", "Only an editor can publish in this library."},
      {"delete", "Only an editor can delete in this library."},
      {"manageLibrary", "Only an owner or admin of this library’s organization can do that."},
      {"undecided", "Morvid couldn’t confirm your access to this library, so nothing was changed."},
      {"anything-else",
       "Morvid couldn’t confirm your access to this library, so nothing was changed."},
  };
  for (auto [code, message] : messages) {
    JsVal r = refusal_record(code);
    EXPECT_EQ(show(r), std::string(R"({"ok":false,"refused":true,"code":")") + code +
                           R"(","error":")" + message + "\"}");
    // The apostrophe in these messages is U+2019; this checks the unit string and the UTF-8
    // expectation agree on where it appears.
    EXPECT_EQ(get(r, "error").as_string().find(u'\u2019') != Units::npos,
              std::string_view(message).find("’") != std::string_view::npos);
  }
}

// "adjusted" is undefined unless facts.obj is exactly true. For arrivals-admit it carries whether
// the caller holds publish; for document-commit-version, the opposite. For document-save on a
// draft, a truthy finalize passes through only for publishers, falsy ones pass as given.
// aiChangelog passes through on finalize. doc-move adjusts nothing.
TEST(WriteRules, AdjustedValues) {
  struct Case {
    const char* op;
    const char* facts;
    bool publisher;
    const char* adjusted;
  };
  const Case cases[] = {
      {"arrivals-admit", R"({"obj":true})", true, "true"},
      {"arrivals-process-admit", R"({"obj":true})", false, "false"},
      {"arrivals-admit", R"({"obj":1})", true, "undefined"},
      {"document-commit-version", R"({"obj":true})", true, "false"},
      {"document-commit-version", R"({"obj":true})", false, "true"},
      {"document-commit-version", "{}", false, "undefined"},
      {"document-save", R"({"obj":true,"draft":"draft"})", true, "undefined"},
      {"document-save", R"({"obj":true,"draft":"draft","finalize":"yes"})", true, R"("yes")"},
      {"document-save", R"({"obj":true,"draft":"draft","finalize":"yes"})", false, "false"},
      {"document-save", R"({"obj":true,"draft":"draft","finalize":0})", false, "0"},
      {"document-save", R"({"obj":true,"draft":"draft","finalize":null})", false, "null"},
      {"document-save", R"({"obj":true,"draft":"draft"})", false, "undefined"},
      {"document-merge-content", R"({"obj":true,"mode":"replace"})", false, "true"},
      {"document-finalize-version", R"({"obj":true,"draft":"established","aiChangelog":"x"})",
       false, R"("x")"},
      {"document-finalize-version", R"({"obj":true,"draft":"draft","aiChangelog":[1]})", true,
       "[1]"},
      {"document-finalize-version", R"({"obj":true,"draft":"established"})", false, "undefined"},
      {"doc-move", R"({"obj":true})", true, "undefined"},
  };
  for (const Case& c : cases) {
    // The only difference between the two is publish, so each case isolates what publishing
    // changes.
    JsVal caps = c.publisher
                     ? caps_with({"read", "createSop", "newVersion", "replaceTip", "publish"})
                     : caps_with({"read", "createSop", "newVersion", "replaceTip"});
    EXPECT_EQ(run("writeVerdict", {JsVal::ascii(c.op), J(c.facts), caps}),
              std::string(R"({"refused":null,"adjusted":)") + c.adjusted + "}")
        << c.op << " " << c.facts << (c.publisher ? " publisher" : "");
  }
}

// For a contributor, facts.obj true turns a commit into a proposal under "current" and in the
// personal lane under "two-lane", but into review in the shared lane. A draft state or held ===
// true makes it direct; held 1 does not. Without obj it goes direct. An editor goes direct under
// "current" but still to review when shared under "two-lane".
TEST(WriteRules, CommitRoutes) {
  JsVal contributor = caps_of("contributor", "library-role");
  JsVal editor = caps_of("editor", "library-role");
  struct Case {
    const char* facts;
    // References the locals above, which outlive the cases array.
    const JsVal& caps;
    const char* lane;
    const char* policy;
    const char* route;
  };
  const Case cases[] = {
      {R"({"obj":true})", contributor, "personal", "current", "proposal"},
      {R"({"obj":true})", contributor, "shared", "current", "proposal"},
      {R"({"obj":true})", contributor, "personal", "two-lane", "proposal"},
      {R"({"obj":true})", contributor, "shared", "two-lane", "review"},
      {R"({"obj":true,"draft":"draft"})", contributor, "shared", "two-lane", "direct"},
      {R"({"obj":true,"held":true})", contributor, "shared", "two-lane", "direct"},
      {R"({"obj":true,"held":1})", contributor, "shared", "two-lane", "review"},
      {R"({"obj":true})", contributor, "unknown", "two-lane", "lane-unknown"},
      {"{}", contributor, "personal", "current", "direct"},
      {R"({"obj":true})", editor, "personal", "current", "direct"},
      {R"({"obj":true})", editor, "shared", "two-lane", "review"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(route("document-commit-version", c.facts, c.caps, c.lane, c.policy), c.route)
        << c.facts << " " << c.lane << " " << c.policy;
}

// With editor capabilities under "two-lane": an established finalize goes direct even when the
// lane is unknown. Drafts go direct when shared, and live drafts and established saves go to
// review unless held. A save with undecided need routes "refused".
TEST(WriteRules, DraftStateRoutes) {
  JsVal editor = caps_of("editor", "library-role");
  struct Case {
    const char* op;
    const char* facts;
    const char* lane;
    const char* route;
  };
  const Case cases[] = {
      {"document-finalize-version", R"({"draft":"established"})", "unknown", "direct"},
      {"document-finalize-version", R"({"draft":"draft"})", "unknown", "lane-unknown"},
      {"document-finalize-version", R"({"draft":"established"})", "shared", "direct"},
      {"document-finalize-version", R"({"draft":"draft"})", "shared", "direct"},
      {"document-finalize-version", R"({"draft":"live-draft"})", "shared", "review"},
      {"document-save", R"({"draft":"draft"})", "shared", "direct"},
      {"document-save", R"({"draft":"established"})", "shared", "review"},
      {"document-save", R"({"draft":"established","held":true})", "shared", "direct"},
      {"document-save", R"({"draft":"established"})", "unknown", "lane-unknown"},
      {"document-merge-content", R"({"mode":"replace","draft":"draft"})", "shared", "direct"},
      {"document-save", "{}", "shared", "refused"},
      {"dup-explain", "{}", "unknown", "direct"},
      {"doc-move", "{}", "unknown", "lane-unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(route(c.op, c.facts, editor, c.lane, "two-lane"), c.route)
        << c.op << " " << c.facts << " " << c.lane;
}

// A non-string op or no arguments at all skip the rule. The policy must be exactly "current" or
// "two-lane", otherwise the call fails with bad-policy. An undefined context leaves the lane
// unknown, so an allowed doc-move becomes lane-unknown.
TEST(WriteRules, RuleArguments) {
  JsVal editor = caps_of("editor", "library-role");
  EXPECT_EQ(run("writeVerdict", {JsVal::number(1), JsVal(), editor}), "skip:not-a-string");
  EXPECT_EQ(run("writeVerdict", {}), "skip:not-a-string");
  EXPECT_EQ(run("writeRoute", {JsVal::number(1), JsVal(), editor, JsVal(), JsVal::ascii("x")}),
            "skip:not-a-string");
  for (JsVal policy : {JsVal(), JsVal::ascii("Two-lane"), JsVal::ascii("current "),
                       JsVal::boolean(true), J(R"(["current"])")})
    EXPECT_EQ(run("writeRoute", {JsVal::ascii("doc-move"), JsVal(), editor, JsVal(), policy}),
              "error:bad-policy")
        << show(policy);
  EXPECT_EQ(run("writeRoute",
                {JsVal::ascii("doc-move"), JsVal(), editor, JsVal(), JsVal::ascii("two-lane")}),
            R"({"verdict":{"refused":null,"adjusted":undefined},"lane":"unknown",)"
            R"("route":"lane-unknown"})");
}

// Personal needs entry.org.id to be a non-empty string equal to userId, with linked not exactly
// true. Empty or numeric ids and a string org give shared. Otherwise an entry object or the
// registrations "elsewhere" and "member-of-owner" give shared, and anything else, "Elsewhere"
// included, gives unknown.
TEST(Lanes, LaneOfEntryRegistrationAndUser) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"entry":{"org":{"id":"u1"}},"userId":"u1"})", "personal"},
      {R"({"entry":{"org":{"id":"u1"},"linked":true},"userId":"u1"})", "shared"},
      {R"({"entry":{"org":{"id":"u1"},"linked":1},"userId":"u1"})", "personal"},
      {R"({"entry":{"org":{"id":"u1"}},"userId":"u2"})", "shared"},
      {R"({"entry":{"org":{"id":""}},"userId":""})", "shared"},
      {R"({"entry":{"org":{"id":1}},"userId":1})", "shared"},
      {R"({"entry":{"org":"u1"},"userId":"u1"})", "shared"},
      {R"({"entry":{},"registration":"registered"})", "shared"},
      {R"({"entry":null,"registration":"member-of-owner"})", "shared"},
      {R"({"registration":"elsewhere"})", "shared"},
      {R"({"registration":"registered"})", "unknown"},
      {R"({"registration":"Elsewhere"})", "unknown"},
      {"{}", "unknown"},
      {"null", "unknown"},
  };
  for (auto [ctx, lane] : cases)
    EXPECT_EQ(run("libraryLane", {J(ctx)}), "\"" + std::string(lane) + "\"") << ctx;
}

// The scope record says which proposals a caller sees ("all", "own", "none") and whether they
// land, send, use the shared lane and are managed.
TEST(ReviewScope, ScopeOfEveryCapabilityRow) {
  const std::string all_managed =
      R"({"see":"all","land":true,"send":false,"shared":true,"managed":true})";
  const std::string own_managed =
      R"({"see":"own","land":false,"send":true,"shared":true,"managed":true})";
  const std::string none =
      R"({"see":"none","land":false,"send":false,"shared":false,"managed":false})";
  const std::string all_open =
      R"({"see":"all","land":true,"send":false,"shared":true,"managed":false})";
  const std::string own =
      R"({"see":"own","land":true,"send":false,"shared":false,"managed":false})";
  // Each entry refers to one of the scope strings above rather than copying it.
  const std::pair<const char*, const std::string&> expected[] = {
      {"linked-personal-library", all_open},
      {"open-library", all_open},
      {"not-registered-to-your-orgs", own},
      {"roles-not-yet-known", own},
      {"org-owner", all_managed},
      {"org-admin", all_managed},
  };
  for (auto [reason, scope] : expected) {
    // Picks the position the table pairs with each reason, so caps_of finds the row.
    std::string position = reason == std::string_view("org-owner")   ? "owner"
                           : reason == std::string_view("org-admin") ? "admin"
                                                                     : "ungoverned";
    EXPECT_EQ(run("reviewScope", {caps_of(position, reason)}), scope) << reason;
  }
  // Editors see and land everything in managed review; contributors see their own and send rather
  // than land; every reader row gets none.
  EXPECT_EQ(run("reviewScope", {caps_of("editor", "library-role")}), all_managed);
  EXPECT_EQ(run("reviewScope", {caps_of("contributor", "library-role")}), own_managed);
  for (const char* reason : {"library-role", "member-without-role", "registration-unsettled"})
    EXPECT_EQ(run("reviewScope", {caps_of("reader", reason)}), none) << reason;
  // Hand-made capabilities.
  const std::pair<const char*, const std::string&> odd[] = {
      {"null", none},
      {R"({"can":{"createSop":1}})", none},
      {R"({"can":[true]})", none},
      {R"({"governed":true,"position":"editor","can":{"createSop":true}})", none},
      {R"({"governed":true,"position":"contributor","can":{"createSop":true,"publish":true}})",
       own_managed},
      {R"({"governed":1,"position":"editor","can":{"createSop":true,"publish":true}})", own},
      {R"({"reason":"open-library","can":{"createSop":true}})", all_open},
  };
  // Hand-made records show that createSop must be exactly true. A governed editor also needs
  // publish to count, and a governed contributor gets own_managed even with publish. governed 1 is
  // not governed, so it falls to own, and reason "open-library" alone gives all_open.
  for (auto [caps, scope] : odd) EXPECT_EQ(run("reviewScope", {J(caps)}), scope) << caps;
}

TEST(ReviewScope, HoldsNewSops) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"see":"none","send":true})", "false"},
      {R"({"land":true})", "true"},
      {R"({"see":"own","send":true})", "true"},
      {R"({"see":"all"})", "false"},
      {R"({"see":"all","land":1})", "false"},
      {"[]", "false"},
      {"null", "false"},
  };
  // New SOPs are held when land is exactly true, or when see is "own" together with send; see
  // "all" alone, land 1 and non-objects give false.
  for (auto [scope, holds] : cases) EXPECT_EQ(run("holdsNewSops", {J(scope)}), holds) << scope;
}

// Each check returns null when allowed or a refusal record with its action. Editors, contributors
// and plain readers lack manageLibrary for a move; owners and open libraries pass. A library-role
// reason or a governed flag brings in manageLibrary; without them only delete is needed.
// Unreadable "can" gives undecided. Creating elsewhere is refused only for the first three rows.
TEST(LibraryChecks, MoveAndCreateElsewhere) {
  const std::string manage =
      R"({"ok":false,"refused":true,"code":"manageLibrary","error":"Only an owner or admin of )"
      R"(this library’s organization can do that.","action":"manageLibrary"})";
  const std::string del =
      R"({"ok":false,"refused":true,"code":"delete","error":"Only an editor can delete in this )"
      R"(library.","action":"delete"})";
  const std::string undecided =
      R"({"ok":false,"refused":true,"code":"undecided","error":"Morvid couldn’t confirm your )"
      R"(access to this library, so nothing was changed."})";
  struct Case {
    JsVal caps;
    std::string move, elsewhere;
  };
  const Case cases[] = {
      {caps_of("editor", "library-role"), manage, manage},
      {caps_of("contributor", "library-role"), manage, manage},
      {caps_of("reader", "member-without-role"), manage, manage},
      {caps_of("reader", "registered-to-another-org"), manage, "null"},
      {caps_of("owner", "org-owner"), "null", "null"},
      {caps_of("ungoverned", "open-library"), "null", "null"},
      {J(R"({"can":{"delete":false}})"), del, "null"},
      {J(R"({"can":null,"governed":true,"reason":"library-role"})"), undecided, "null"},
      {J(R"({"governed":"yes","reason":"library-role","can":{"delete":true}})"), manage, "null"},
      {J(R"({"governed":true,"reason":"library-role","can":{"manageLibrary":true}})"), del, "null"},
      {JsVal(), undecided, "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("checkLibraryMove", {c.caps}), c.move) << show(c.caps);
    EXPECT_EQ(run("checkLibraryCreateElsewhere", {c.caps}), c.elsewhere) << show(c.caps);
  }
}

// From the cases: with an opened object not pending the state is "established". Otherwise the tip
// must also be pending with a matching id (both missing counts, objects do not), forked must be
// falsy, and a non-null staged must match. A non-empty parent_version_id makes "live-draft", which
// held === true undoes unless a parent_content_sha256 is present. pending_publish needs proposal.
// Every other case is "unknown".
TEST(DraftState, FromOpenedTipAndStaged) {
  // A draft being edited: both the opened document and the tip are the pending version "d".
  const char* base = R"("opened":{"version_pending":true,"id":"d")";
  // The matching pending tip; ctx inserts extra opened fields before the closing brace and extra
  // top-level fields after the tip.
  const char* tip = R"("tip":{"version_pending":true,"id":"d"})";
  auto ctx = [&](std::string opened_extra, std::string rest) {
    return std::string("{") + base + opened_extra + "}," + tip + rest + "}";
  };
  const std::pair<std::string, const char*> cases[] = {
      {"null", "unknown"},
      {"{}", "unknown"},
      {R"({"opened":[]})", "unknown"},
      {R"({"opened":{}})", "established"},
      {R"({"opened":{"version_pending":1}})", "established"},
      {R"({"opened":{"version_pending":true}})", "unknown"},
      {R"({"opened":{"version_pending":true},"tip":{"version_pending":true}})", "draft"},
      {R"({"opened":{"version_pending":true,"id":{}},"tip":{"version_pending":true,"id":{}}})",
       "unknown"},
      {ctx("", ""), "draft"},
      {R"({"opened":{"version_pending":true,"id":"d"},"tip":{"version_pending":true,"id":"e"}})",
       "unknown"},
      {R"({"opened":{"version_pending":true,"id":"d"},"tip":{"version_pending":false,"id":"d"}})",
       "unknown"},
      {ctx("", R"(,"forked":1)"), "unknown"},
      {ctx("", R"(,"forked":0)"), "draft"},
      {ctx("", R"(,"staged":null)"), "draft"},
      {ctx("", R"(,"staged":{"id":"d","version_pending":true})"), "draft"},
      {ctx("", R"(,"staged":{"id":"x","version_pending":true})"), "unknown"},
      {ctx("", R"(,"staged":{"id":"d"})"), "unknown"},
      {ctx("", R"(,"staged":5)"), "unknown"},
      {ctx(R"(,"parent_version_id":"p")", ""), "live-draft"},
      {ctx(R"(,"parent_version_id":"")", ""), "draft"},
      {ctx(R"(,"pending_publish":true)", ""), "unknown"},
      {ctx(R"(,"pending_publish":true)", R"(,"proposal":true)"), "draft"},
      {ctx("", R"(,"proposal":true)"), "unknown"},
      {ctx(R"(,"pending_publish":true)", R"(,"held":true)"), "unknown"},
      {ctx(R"(,"parent_version_id":"p")", R"(,"held":true)"), "unknown"},
      {ctx(R"(,"parent_version_id":"p","parent_content_sha256":"s")", R"(,"held":true)"), "draft"},
      {R"({"opened":{"version_pending":true,"id":"d","parent_version_id":"p",)"
       R"("parent_content_sha256":"s"},"tip":{"version_pending":true,"id":"e"},"held":true})",
       "unknown"},
      {ctx("", R"(,"held":true)"), "draft"},
      {ctx(R"(,"parent_version_id":"p")", R"(,"held":1)"), "live-draft"},
  };
  for (const auto& [c, state] : cases)
    EXPECT_EQ(run("draftStateFrom", {J(c)}), "\"" + std::string(state) + "\"") << c;
}

// A binding blocks only when its state is exactly "draft" and the path is not a non-empty string
// equal, case included, to the binding's path; other states, and a null binding, hold whatever the
// path.
TEST(DraftBinding, HoldsUnlessADraftIsBoundElsewhere) {
  struct Case {
    const char* binding;
    JsVal path;
    bool holds;
  };
  const Case cases[] = {
      {"null", JsVal(), true},
      {R"({"state":1})", JsVal(), true},
      {R"({"state":"live-draft","path":"/a"})", JsVal::ascii("/b"), true},
      {R"({"state":"draft","path":"/a"})", JsVal::ascii("/a"), true},
      {R"({"state":"draft","path":"/a"})", JsVal::ascii("/A"), false},
      {R"({"state":"draft","path":""})", JsVal::ascii(""), false},
      {R"({"state":"draft"})", JsVal(), false},
      {R"({"state":"draft","path":"/a"})", J(R"(["/a"])"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("draftBindingHolds", {J(c.binding), c.path}), c.holds ? "true" : "false")
        << c.binding << " " << show(c.path);
}

// Either a single top-level source of kind "manual" (exact case), or a non-empty sources array
// whose every item is manual directly or through its own nested source. A nested object source of
// another kind overrides the item's own kind, and a top-level import source overrides the list.
// Non-object sources, like 0, are ignored; null or number items and an empty list fail.
TEST(MergeSources, AllManual) {
  const std::pair<const char*, bool> cases[] = {
      {"null", false},
      {"{}", false},
      {R"({"source":{"kind":"manual"}})", true},
      {R"({"source":{"kind":"Manual"}})", false},
      {R"({"sources":[]})", false},
      {R"({"sources":[{"kind":"manual"},{"source":{"kind":"manual"}}]})", true},
      {R"({"sources":[{"kind":"manual"},null]})", false},
      {R"({"source":0,"sources":[{"kind":"manual"}]})", true},
      {R"({"source":{"kind":"import"},"sources":[{"kind":"manual"}]})", false},
      {R"({"sources":[{"source":{"kind":"import"},"kind":"manual"}]})", false},
      {R"({"sources":[{"source":0,"kind":"manual"}]})", true},
      {R"({"sources":[5]})", false},
      {R"({"sources":"manual"})", false},
  };
  for (auto [merge, manual] : cases)
    EXPECT_EQ(run("mergeSourcesAllManual", {J(merge)}), manual ? "true" : "false") << merge;
}

TEST(LibraryEntry, FindsTheNameIgnoringCase) {
  struct Case {
    const char* names;
    const char* name;
    const char* index;
  };
  const Case cases[] = {
      {R"(["A","b"])", R"("a")", "0"},
      {R"([1,"a"])", R"("A")", "1"},
      {R"(["x",1,"ΟΔΟΣ"])", R"("οδος")", "2"},
      {R"(["x",1,"ΟΔΟΣ"])", R"("οδοσ")", "-1"},
      {R"(["İ"])", R"("i̇")", "0"},
      {R"(["STRASSE"])", R"("straße")", "-1"},
      {R"(["a"])", R"("b")", "-1"},
      {R"({"0":"a"})", R"("a")", "-1"},
      {R"(["a"])", "null", "-1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run("libraryEntry", {J(c.names), J(c.name)}), c.index) << c.names << c.name;
}

// The value is first made text: undefined and null give "", true gives "true", 1e21 gives "1e+21",
// -0 gives "0". A run of control characters becomes one space. Edge whitespace, including line and
// paragraph separators, no-break and ideographic spaces and the byte-order mark, is trimmed, but
// U+0085 inside stays. The result is cut to 80 units.
TEST(CleanName, TextFormAndCleaning) {
  struct Case {
    JsVal in;
    std::string out;
  };
  const Case cases[] = {
      {JsVal(), R"("")"},
      {JsVal::null(), R"("")"},
      {JsVal::boolean(true), R"("true")"},
      {JsVal::number(1e21), R"("1e+21")"},
      {JsVal::number(-0.0), R"("0")"},
      {JsVal::ascii("a\tb"), R"("a b")"},
      {JsVal::ascii("a\x01\x7f"
                    "b"),
       R"("a b")"},
      {J(R"("  \u2028x\u0085y\u2029 ")"), "\"x\u0085y\""},
      {J(R"("\u00a0a\u3000\ufeff")"), R"("a")"},
      {JsVal::ascii("   "), R"("")"},
      {JsVal::ascii(std::string(100, 'n')), "\"" + std::string(80, 'n') + "\""},
  };
  for (const Case& c : cases) EXPECT_EQ(run("cleanName", {c.in}), c.out) << show(c.in);
  // The cut is by units: a pair across unit 80 is split, as slice(0, 80) does.
  Units long_name = ascii_units(std::string(79, 'x')) + u"\U0001F600";
  Units cleaned = clean_name(long_name);
  EXPECT_EQ(cleaned.size(), 80u);
  EXPECT_EQ(cleaned.back(), u'\xD83D');
  // Arrays and objects are not coerced to text; the rule skips them.
  EXPECT_EQ(run("cleanName", {J("[1]")}), "skip:coerced");
  EXPECT_EQ(run("cleanName", {J("{}")}), "skip:coerced");
}

// Every rule of the block answers (a value or a refusal) whatever its arguments hold.
TEST(RolesRules, OddArgumentsNeverFault) {
  // Values of every shape, including a record full of wrongly typed fields and a real capability
  // record.
  const JsVal odd[] = {JsVal(),
                       JsVal::null(),
                       JsVal::boolean(true),
                       JsVal::number(std::nan("")),
                       JsVal::ascii(""),
                       JsVal::ascii("draft"),
                       J("[]"),
                       J(R"([{"kind":"manual"},null,"a"])"),
                       J(R"({"can":[],"library":7,"opened":"x","tip":[],"see":1,"state":{}})"),
                       caps_of("editor", "library-role")};
  // All seventeen rule names are called below with every triple of odd values.
  const char* rules[] = {"cleanName",         "reviewScope",          "libraryLane",
                         "writeRoute",        "libraryEntry",         "holdsNewSops",
                         "writeVerdict",      "libraryRoleFor",       "draftStateFrom",
                         "mayForkVisible",    "mayPropose",           "mayWriteDerivedCache",
                         "capabilitiesFor",   "checkLibraryMove",     "checkLibraryCreateElsewhere",
                         "draftBindingHolds", "mergeSourcesAllManual"};
  const JsVal ops[] = {JsVal::ascii("document-save"), JsVal::ascii("document-commit-version"),
                       JsVal::ascii("document-finalize-version"), JsVal::ascii("nothing")};
  for (const char* rule : rules) {
    for (const JsVal& a : odd)
      for (const JsVal& b : odd)
        for (const JsVal& c : odd) {
          // Five arguments cover every rule's signature, the fifth being the policy writeRoute
          // reads; rules ignore arguments they do not take.
          EXPECT_NO_THROW((void)call(rule, {a, b, c, a, JsVal::ascii("two-lane")})) << rule;
          // The write rules also get real operation names first, so their op-specific branches see
          // the odd values too.
          if (std::string_view(rule).starts_with("write")) {
            for (const JsVal& op : ops) {
              // "current" here covers the other policy of writeRoute.
              EXPECT_NO_THROW((void)call(rule, {op, a, b, c, JsVal::ascii("current")})) << rule;
            }
          }
        }
  }
}

}  // namespace
}  // namespace morvid
