// Capabilities, lanes, write rules and the small permission checks built on them.
#include "review/roles.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "documents/sop_doc.hpp"
#include "value/js.hpp"

namespace morvid {

namespace {

// True when v is a String equal to one of the texts; a non-String matches none.
bool is_one_of(const JsVal& v, std::initializer_list<std::string_view> texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](std::string_view t) { return is_string_eq(v, t); });
}

// Bits follow kCapNames order, as Can::of and to_js index them; kAllButManaging differs from
// kEverything only in the last bit, kContributing keeps the first three, kReading only the first.
constexpr Can kEverything{{true, true, true, true, true, true, true}};
constexpr Can kAllButManaging{{true, true, true, true, true, true, false}};
constexpr Can kContributing{{true, true, true, false, false, false, false}};
constexpr Can kReading{{true, false, false, false, false, false, false}};

// Every result of capabilities_for is one of these rows.
constexpr std::array kCapabilityTable = {
    Caps{"ungoverned", "linked-personal-library", kAllButManaging, false},
    Caps{"ungoverned", "open-library", kAllButManaging, false},
    Caps{"ungoverned", "not-registered-to-your-orgs", kAllButManaging, false},
    Caps{"ungoverned", "roles-not-yet-known", kAllButManaging, false},
    Caps{"owner", "org-owner", kEverything, true},
    Caps{"admin", "org-admin", kEverything, true},
    Caps{"editor", "library-role", kAllButManaging, true},
    Caps{"contributor", "library-role", kContributing, true},
    Caps{"reader", "library-role", kReading, true},
    Caps{"reader", "member-without-role", kReading, true},
    Caps{"reader", "registered-to-another-org", kReading, true},
    Caps{"reader", "personal-libraries-disallowed", kReading, true},
    Caps{"reader", "not-added-to-an-org", kReading, true},
    Caps{"reader", "registration-unsettled", kReading, true},
};

// Linear lookup by position and reason; when no row matches it returns row 3, ungoverned
// roles-not-yet-known.
Caps row(std::string_view position, std::string_view reason) {
  for (const Caps& c : kCapabilityTable)
    if (c.position == position && c.reason == reason) return c;
  return kCapabilityTable[3];  // unreachable: every caller names a row of the table
}

using enum Cap;
using enum Needs;
using enum Adjust;

// One row per write operation: its op, how the needed capability is found, the fixed capability,
// whether it goes direct in a shared lane, and how the adjusted value is made. rule_for takes the
// first row whose op matches.
constexpr std::array kWriteRules = {
    WriteRule{"document-create-blank", Fixed, CreateSop, true, None},
    WriteRule{"document-discard-blank", Fixed, CreateSop, true, None},
    WriteRule{"process-save", Fixed, CreateSop, true, None},
    WriteRule{"folder-create", Fixed, CreateSop, true, None},
    WriteRule{"capture-text", Fixed, CreateSop, true, None},
    WriteRule{"capture-submit", Fixed, CreateSop, true, None},
    WriteRule{"capture-upload", Fixed, CreateSop, true, None},
    WriteRule{"capture-upload-images", Fixed, CreateSop, true, None},
    WriteRule{"capture-build-manual", Fixed, CreateSop, true, None},
    WriteRule{"capture-build-mixed", Fixed, CreateSop, true, None},
    WriteRule{"video-import-start", Fixed, CreateSop, true, None},
    WriteRule{"video-import-more", Fixed, CreateSop, true, None},
    WriteRule{"video-import-retry", Fixed, CreateSop, true, None},
    WriteRule{"arrivals-admit", Fixed, CreateSop, true, PublishFlag},
    WriteRule{"arrivals-process-admit", Fixed, CreateSop, true, PublishFlag},
    WriteRule{"arrivals-discard", Fixed, CreateSop, true, None},
    WriteRule{"arrivals-process-group", Fixed, CreateSop, true, None},
    WriteRule{"arrivals-process-ungroup", Fixed, CreateSop, true, None},
    WriteRule{"arrivals-process-update", Fixed, CreateSop, true, None},
    WriteRule{"arrivals-process-remove-member", Fixed, CreateSop, true, None},
    WriteRule{"document-commit-version", Fixed, NewVersion, false, ProposalFlag},
    WriteRule{"document-save", ByDraft, Read, false, Finalize},
    WriteRule{"document-merge-content", ByMerge, Read, false, MergeChangelog},
    WriteRule{"document-finalize-version", ByFinalize, Read, false, ChangelogFlag},
    WriteRule{"document-publish-version", Fixed, Publish, true, None},
    WriteRule{"doc-move", Fixed, ReplaceTip, true, None},
    WriteRule{"process-move", Fixed, ReplaceTip, true, None},
    WriteRule{"folder-move", Fixed, ReplaceTip, true, None},
    WriteRule{"folder-rename", Fixed, ReplaceTip, true, None},
    WriteRule{"dup-unlink", Fixed, ReplaceTip, true, None},
    WriteRule{"dup-keep-separate", Fixed, ReplaceTip, true, None},
    WriteRule{"dup-cross-reference", Fixed, ReplaceTip, true, None},
    WriteRule{"lineage-merge", Fixed, ReplaceTip, true, None},
    WriteRule{"lineage-split", Fixed, ReplaceTip, true, None},
    WriteRule{"lineage-unmerge", Fixed, ReplaceTip, true, None},
    WriteRule{"process-update", Fixed, ReplaceTip, false, None},
    WriteRule{"document-update-changelog", Fixed, ReplaceTip, false, None},
    WriteRule{"document-revert-to-version", Fixed, ReplaceTip, false, None},
    WriteRule{"document-delete", Fixed, Delete, true, None},
    WriteRule{"document-discard-proposal", Fixed, Delete, true, None},
    WriteRule{"process-delete", Fixed, Delete, true, None},
    WriteRule{"version-delete", Fixed, Delete, true, None},
    WriteRule{"version-delete-current", Fixed, Delete, true, None},
    WriteRule{"folder-delete", Fixed, Delete, true, None},
    WriteRule{"dup-explain", Fixed, Read, true, None},
};

// The two ops routing treats specially: a commit may become a proposal, and finalizing an
// established draft goes direct.
constexpr std::string_view kCommitVersion = "document-commit-version";
constexpr std::string_view kFinalizeVersion = "document-finalize-version";

// The messages shown for a refused write; the apostrophes are U+2019.
std::string_view refusal_message(std::string_view code) {
  // Maps a refusal code to its message; any other code, "undecided" among them, gets the last
  // message.
  if (code == "read") return "You don\u2019t have access to this library.";
  if (code == "createSop") return "Your role in this library doesn\u2019t let you add SOPs.";
  if (code == "newVersion") return "Your role in this library doesn\u2019t let you add versions.";
  if (code == "replaceTip")
    return "Your role in this library doesn\u2019t let you change the published SOP.";
  if (code == "publish") return "Only an editor can publish in this library.";
  if (code == "delete") return "Only an editor can delete in this library.";
  if (code == "manageLibrary")
    return "Only an owner or admin of this library\u2019s organization can do that.";
  return "Morvid couldn\u2019t confirm your access to this library, so nothing was changed.";
}

Entry entry(std::string_view key, JsVal value) {
  return {ascii_units(key), std::move(value)};
}

// The refusal used when the needed capability or the caps cannot be decided; it names the op as
// channel.
JsVal undecided(UnitsView op) {
  Object extra;
  extra.push_back(entry("channel", JsVal::string(op)));
  return refusal_record("undecided", std::move(extra));
}

// The capability a write needs; empty when its draft state is not known.
std::optional<Cap> needed(const WriteRule& rule, const JsVal& facts) {
  // Fixed rules return their cap. ByMerge with mode "replace" needs ReplaceTip and otherwise falls
  // through to ByDraft, where a draft of "draft" needs NewVersion and any other String needs
  // ReplaceTip. ByFinalize needs only Read for an established draft and Publish for any other
  // String. A non-String draft leaves the need unknown.
  const JsVal& draft = get(facts, "draft");
  switch (rule.needs) {
    case Fixed:
      return rule.cap;
    case ByMerge:
      if (is_string_eq(get(facts, "mode"), "replace")) return ReplaceTip;
      [[fallthrough]];
    case ByDraft:
      if (!draft.is_string()) return std::nullopt;
      return is_string_eq(draft, "draft") ? NewVersion : ReplaceTip;
    case ByFinalize:
      if (!draft.is_string()) return std::nullopt;
      return is_string_eq(draft, "established") ? Read : Publish;
  }
  // Reached only by a needs value outside the four cases.
  return std::nullopt;
}

// Builds the adjusted value from the publish bit of can. Example: arrivals-admit by a user who may
// publish gives true, and document-commit-version by one who may not gives true, which write_route
// turns into a Proposal route.
JsVal adjusted_value(Adjust adjust, const JsVal& facts, const JsVal& can) {
  const bool may_publish = is_true(get(can, "publish"));
  switch (adjust) {
    case None:
      return JsVal();
    case PublishFlag:
      return JsVal::boolean(may_publish);
    case ProposalFlag:
      return JsVal::boolean(!may_publish);
    case Finalize: {
      const JsVal& finalize = get(facts, "finalize");
      // A truthy finalize from a user who may not publish becomes false; otherwise the fact passes
      // through as given, even Undefined.
      if (!may_publish && truthy(finalize)) return JsVal::boolean(false);
      return finalize;
    }
    case MergeChangelog:
      return JsVal::boolean(true);
    case ChangelogFlag:
      return get(facts, "aiChangelog");
  }
  return JsVal();
}

// In a shared lane, rules marked shared_direct go direct; the others go direct only for held
// items, drafts, or finalizing an established draft, and otherwise go to review.
RouteKind shared_lane_route(const WriteRule& rule, const JsVal& facts) {
  if (rule.shared_direct) return RouteKind::Direct;
  const JsVal& draft = get(facts, "draft");
  if (is_true(get(facts, "held")) || is_string_eq(draft, "draft") ||
      (rule.op == kFinalizeVersion && is_string_eq(draft, "established")))
    return RouteKind::Direct;
  return RouteKind::Review;
}

// With the lane unknown, only finalizing an established draft and the fixed Read rule dup-explain
// go direct; every other write waits for the lane.
RouteKind unknown_lane_route(const WriteRule& rule, const JsVal& facts) {
  if (rule.op == kFinalizeVersion)
    return is_string_eq(get(facts, "draft"), "established") ? RouteKind::Direct
                                                            : RouteKind::LaneUnknown;
  if (rule.needs == Fixed && rule.cap == Read) return RouteKind::Direct;
  return RouteKind::LaneUnknown;
}

// The refusal of a capability with {"action": that capability}.
JsVal refusal_with_action(Cap c) {
  Object extra;
  extra.push_back(entry("action", JsVal::ascii(cap_name(c))));
  return refusal_record(cap_name(c), std::move(extra));
}

// The scope with see "none" and every flag false, in Scope::to_js field order.
constexpr Scope kNoScope{"none", false, false, false, false};

}  // namespace

// Indexes kCapNames by the enum value, so the enum and the names must keep the same order.
std::string_view cap_name(Cap c) noexcept {
  return kCapNames[static_cast<std::size_t>(c)];
}

// Sets the bit of each known name; unknown names are ignored and repeats set the same bit again.
Can Can::of(std::initializer_list<std::string_view> names) noexcept {
  Can can;
  for (std::string_view n : names) {
    auto it = std::find(kCapNames.begin(), kCapNames.end(), n);
    if (it != kCapNames.end()) can.bits[static_cast<std::size_t>(it - kCapNames.begin())] = true;
  }
  return can;
}

// Keys come out in kCapNames order, one Boolean each.
JsVal Can::to_js() const {
  Object o;
  o.reserve(kCapCount);
  for (std::size_t i = 0; i < kCapCount; ++i)
    o.push_back(entry(kCapNames[i], JsVal::boolean(bits[i])));
  return JsVal::object(std::move(o));
}

JsVal Caps::to_js() const {
  return obj({{"governed", JsVal::boolean(governed)},
              {"position", JsVal::ascii(position)},
              {"reason", JsVal::ascii(reason)},
              {"can", can.to_js()}});
}

// Checks in order: no context, then a library entry (linked, open mode, org owner or admin,
// library role, else member without role), then the registration facts. Example: an entry with org
// role "admin" and role "reader" gives admin, since the org role is checked first.
Caps capabilities_for(const JsVal& ctx) {
  if (!ctx.is_object()) return row("ungoverned", "roles-not-yet-known");
  const JsVal& library = get(ctx, "library");
  if (library.is_object()) {
    if (is_true(get(library, "linked"))) return row("ungoverned", "linked-personal-library");
    if (is_string_eq(get(library, "mode"), "open")) return row("ungoverned", "open-library");
    const JsVal& org_role = get(get(library, "org"), "role");
    if (is_string_eq(org_role, "owner")) return row("owner", "org-owner");
    if (is_string_eq(org_role, "admin")) return row("admin", "org-admin");
    const JsVal& role = get(library, "role");
    for (std::string_view r : {"editor", "contributor", "reader"})
      if (is_string_eq(role, r)) return row(r, "library-role");
    return row("reader", "member-without-role");
  }
  const JsVal& registration = get(ctx, "registration");
  if (is_string_eq(registration, "member-of-owner")) return row("reader", "member-without-role");
  if (is_string_eq(registration, "elsewhere")) return row("reader", "registered-to-another-org");
  if (is_string_eq(registration, "barred")) return row("reader", "personal-libraries-disallowed");
  if (is_string_eq(registration, "unregistered")) return row("reader", "not-added-to-an-org");
  // rolesKnown only needs to be truthy while rolesEverFetched must be exactly true; either one,
  // with a registration not matched above, gives registration-unsettled.
  const bool roles_known = truthy(get(ctx, "rolesKnown"));
  if (roles_known && is_string_eq(registration, "registered"))
    return row("ungoverned", "not-registered-to-your-orgs");
  if (roles_known || is_true(get(ctx, "rolesEverFetched")))
    return row("reader", "registration-unsettled");
  return row("ungoverned", "roles-not-yet-known");
}

// Names the role for a library entry: Null for a non-Object, editor for linked or open libraries,
// then org owner or admin, then the library role, else reader.
JsVal library_role_for(const JsVal& entry) {
  if (!entry.is_object()) return JsVal::null();
  if (is_true(get(entry, "linked")) || is_string_eq(get(entry, "mode"), "open"))
    return JsVal::ascii("editor");
  const JsVal& org_role = get(get(entry, "org"), "role");
  for (std::string_view r : {"owner", "admin"})
    if (is_string_eq(org_role, r)) return JsVal::ascii(r);
  const JsVal& role = get(entry, "role");
  for (std::string_view r : {"editor", "contributor", "reader"})
    if (is_string_eq(role, r)) return JsVal::ascii(r);
  return JsVal::ascii("reader");
}

std::string_view lane_name(Lane l) noexcept {
  switch (l) {
    case Lane::Personal:
      return "personal";
    case Lane::Shared:
      return "shared";
    case Lane::Unknown:
      break;
  }
  return "unknown";
}

// An entry whose org id equals the user id, both non-empty Strings, is the personal lane unless
// linked, which makes it shared; any other entry is shared. Without an entry, registration
// member-of-owner or elsewhere means shared, anything else unknown.
Lane library_lane(const JsVal& entry, const JsVal& registration, const JsVal& user_id) {
  if (entry.is_object()) {
    const JsVal& owner = get(get(entry, "org"), "id");
    if (is_nonempty_string(user_id) && is_nonempty_string(owner) && user_id == owner)
      return is_true(get(entry, "linked")) ? Lane::Shared : Lane::Personal;
    return Lane::Shared;
  }
  if (is_one_of(registration, {"member-of-owner", "elsewhere"})) return Lane::Shared;
  return Lane::Unknown;
}

Lane library_lane(const JsVal& lane_ctx) {
  return library_lane(get(lane_ctx, "entry"), get(lane_ctx, "registration"),
                      get(lane_ctx, "userId"));
}

// The names are indexed by the RouteKind value and must keep its order.
std::string_view route_name(RouteKind r) noexcept {
  constexpr std::array<std::string_view, 5> names = {"refused", "direct", "proposal", "review",
                                                     "lane-unknown"};
  return names[static_cast<std::size_t>(r)];
}

// Linear search; nullptr for an op no rule names.
const WriteRule* rule_for(UnitsView op) noexcept {
  for (const WriteRule& r : kWriteRules)
    if (equals_ascii(op, r.op)) return &r;
  return nullptr;
}

std::span<const WriteRule> write_rules() noexcept {
  return kWriteRules;
}

JsVal WriteVerdict::to_js() && {
  return obj({{"refused", std::move(refused)}, {"adjusted", std::move(adjusted)}});
}

// ok, refused, code and error always come first, then the extra entries in their given order.
JsVal refusal_record(std::string_view code, Object extra) {
  Object o;
  o.reserve(4 + extra.size());
  o.push_back(entry("ok", JsVal::boolean(false)));
  o.push_back(entry("refused", JsVal::boolean(true)));
  o.push_back(entry("code", JsVal::ascii(code)));
  o.push_back(entry("error", JsVal::utf8(refusal_message(code))));
  for (Entry& e : extra) o.push_back(std::move(e));
  return JsVal::object(std::move(o));
}

// refused is Null when the write is allowed or its op is unknown, and an unknown op also leaves
// adjusted Undefined. Otherwise the need is computed, the caps are checked for shape, and the
// needed capability is looked up in can.
WriteVerdict write_verdict(UnitsView op, const JsVal& facts, const JsVal& caps) {
  const WriteRule* rule = rule_for(op);
  if (!rule) return {JsVal::null(), JsVal()};
  std::optional<Cap> need = needed(*rule, facts);
  const JsVal& can = get(caps, "can");
  if (!need || !truthy(caps) || !(can.is_object() || can.is_array()))
    return {undecided(op), JsVal()};
  // A missing capability refuses with that capability as the code, with the op, the action and the
  // position attached.
  if (!is_true(get(can, cap_name(*need)))) {
    const JsVal& position = get(caps, "position");
    Object extra;
    extra.push_back(entry("channel", JsVal::string(op)));
    extra.push_back(entry("action", JsVal::ascii(cap_name(*need))));
    // A falsy position is reported as Null.
    extra.push_back(entry("position", truthy(position) ? position : JsVal::null()));
    return {refusal_record(cap_name(*need), std::move(extra)), JsVal()};
  }
  JsVal adjusted;
  // adjusted is computed only when facts.obj is true; otherwise it stays Undefined.
  if (is_true(get(facts, "obj"))) adjusted = adjusted_value(rule->adjust, facts, can);
  return {JsVal::null(), std::move(adjusted)};
}

// Starts from the verdict with a Direct route. A refusal wins in every lane, and commit-version
// with a Boolean adjusted value becomes Proposal when it is true. With two lanes, a shared or
// unknown lane then replaces that route, so a commit in a shared lane goes to review unless it is
// held or a draft.
WriteRoute write_route(UnitsView op, const JsVal& facts, const JsVal& caps, Lane lane,
                       bool two_lane) {
  WriteRoute out{write_verdict(op, facts, caps), RouteKind::Direct};
  const WriteRule* rule = rule_for(op);
  if (!rule) return out;
  if (truthy(out.verdict.refused)) {
    out.route = RouteKind::Refused;
    return out;
  }
  if (rule->op == kCommitVersion && out.verdict.adjusted.is_bool())
    out.route = out.verdict.adjusted.as_bool() ? RouteKind::Proposal : RouteKind::Direct;
  // With one lane, or in the personal lane, the route computed so far stands.
  if (!two_lane) return out;
  switch (lane) {
    case Lane::Personal:
      break;
    case Lane::Shared:
      out.route = shared_lane_route(*rule, facts);
      break;
    case Lane::Unknown:
      out.route = unknown_lane_route(*rule, facts);
      break;
  }
  return out;
}

JsVal Scope::to_js() const {
  return obj({{"see", JsVal::ascii(see)},
              {"land", JsVal::boolean(land)},
              {"send", JsVal::boolean(send)},
              {"shared", JsVal::boolean(shared)},
              {"managed", JsVal::boolean(managed)}});
}

// Without a truthy caps, a can Object and createSop, the scope is none. Governed owners, admins or
// editors who may publish see all and land, contributors see their own and send, and other
// positions get none. Ungoverned open or linked libraries see all and land, other ungoverned ones
// see their own and land, and neither is managed.
Scope review_scope(const JsVal& caps) {
  const JsVal& can = get(caps, "can");
  if (!truthy(caps) || !can.is_object() || !is_true(get(can, "createSop"))) return kNoScope;
  if (is_true(get(caps, "governed"))) {
    const JsVal& position = get(caps, "position");
    if (is_one_of(position, {"owner", "admin", "editor"}) && is_true(get(can, "publish")))
      return {"all", true, false, true, true};
    if (is_string_eq(position, "contributor")) return {"own", false, true, true, true};
    return kNoScope;
  }
  if (is_one_of(get(caps, "reason"), {"open-library", "linked-personal-library"}))
    return {"all", true, false, true, false};
  return {"own", true, false, false, false};
}

// True when the scope is an Object whose see is not "none" and which lands or sends.
bool holds_new_sops(const JsVal& scope) {
  if (!scope.is_object() || is_string_eq(get(scope, "see"), "none")) return false;
  return is_true(get(scope, "land")) || is_true(get(scope, "send"));
}

// Null when allowed. A falsy can is undecided, a governed library also needs manageLibrary, and
// every move needs delete, checked last.
JsVal check_library_move(const JsVal& caps) {
  const JsVal& can = get(caps, "can");
  if (!truthy(can)) return refusal_record("undecided");
  if (truthy(get(caps, "governed")) && !is_true(get(can, "manageLibrary")))
    return refusal_with_action(ManageLibrary);
  if (!is_true(get(can, "delete"))) return refusal_with_action(Delete);
  return JsVal::null();
}

// Refuses only governed users placed by library-role or member-without-role who lack
// manageLibrary; any other caps give Null.
JsVal check_library_create_elsewhere(const JsVal& caps) {
  const JsVal& can = get(caps, "can");
  if (truthy(can) && is_true(get(caps, "governed")) && !is_true(get(can, "manageLibrary")) &&
      is_one_of(get(caps, "reason"), {"library-role", "member-without-role"})) {
    return refusal_with_action(ManageLibrary);
  }
  return JsVal::null();
}

// can must be an Object and the capability exactly true.
bool may(const JsVal& caps, Cap c) {
  const JsVal& can = get(caps, "can");
  return truthy(caps) && can.is_object() && is_true(get(can, cap_name(c)));
}

// Classifies the opened version as unknown, established, draft or live-draft: established when it
// is not pending, otherwise after checking the tip, the fork, the staged copy, the proposal and
// the held facts in that order.
std::string_view draft_state_from(const JsVal& ctx) {
  const JsVal& opened = get(ctx, "opened");
  if (!opened.is_object()) return "unknown";
  if (!is_true(get(opened, sop::kVersionPending))) return "established";
  const JsVal& tip = get(ctx, "tip");
  // A pending opened version needs a pending tip and no fork.
  if (!is_true(get(tip, sop::kVersionPending))) return "unknown";
  if (truthy(get(ctx, "forked"))) return "unknown";
  const JsVal& staged = get(ctx, "staged");
  // A staged copy, when present, must be this same opened version and still pending.
  if (!staged.is_nullish() && !(strict_eq(get(staged, sop::kId), get(opened, sop::kId)) &&
                                is_true(get(staged, sop::kVersionPending))))
    return "unknown";
  const bool pending = is_true(get(opened, sop::kPendingPublish));
  const bool parented = is_nonempty_string(get(opened, sop::kParentVersionId));
  // A proposal is a draft only while it is pending publish.
  if (is_true(get(ctx, "proposal"))) return pending ? "draft" : "unknown";
  if (is_true(get(ctx, "held"))) {
    // A held item must not be pending publish, and if it names a parent version it must also carry
    // the parent content hash.
    if (pending) return "unknown";
    if (parented && !is_nonempty_string(get(opened, "parent_content_sha256"))) return "unknown";
  } else if (parented || pending) {
    return pending ? "unknown" : "live-draft";
  }
  // What remains is a draft only when the opened version is the tip itself.
  return strict_eq(get(tip, sop::kId), get(opened, sop::kId)) ? "draft" : "unknown";
}

// Gathers the kind of the single source and of each sources entry, taking the nested source's kind
// when there is one; a falsy entry counts as Undefined. True only when at least one kind was found
// and each is "manual".
bool merge_sources_all_manual(const JsVal& merge) {
  if (!merge.is_object()) return false;
  std::vector<const JsVal*> kinds;
  const JsVal& source = get(merge, "source");
  if (truthy(source)) kinds.push_back(&get(source, "kind"));
  if (const Array* sources = get(merge, "sources").if_array()) {
    for (const JsVal& s : *sources) {
      if (!truthy(s))
        kinds.push_back(&UNDEF);
      else if (truthy(get(s, "source")))
        kinds.push_back(&get(get(s, "source"), "kind"));
      else
        kinds.push_back(&get(s, "kind"));
    }
  }
  return !kinds.empty() && std::all_of(kinds.begin(), kinds.end(),
                                       [](const JsVal* k) { return is_string_eq(*k, "manual"); });
}

// Index of the first name equal to name ignoring case, as a Number; -1 when nothing matches or
// either argument has the wrong type.
double library_entry(const JsVal& names, const JsVal& name) {
  const Array* list = names.if_array();
  const Units* wanted = name.if_string();
  if (!list || !wanted) return -1;
  const Units lowered = to_lower(*wanted);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Units* s = (*list)[i].if_string();
    if (s && to_lower(*s) == lowered) return static_cast<double>(i);
  }
  return -1;
}

// Turns control characters, DEL and the line and paragraph separators into spaces, collapses
// whitespace, trims, then keeps the first 80 code units.
Units clean_name(UnitsView name) {
  Units s(name);
  for (char16_t& u : s)
    if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029) u = u' ';
  const Units collapsed = collapse_ws(s);
  UnitsView t = trim(collapsed);
  return Units(t.substr(0, 80));
}

}  // namespace morvid
