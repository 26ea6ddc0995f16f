// The permission model: what a user may do in a library (capabilities), and for every write the
// host performs, whether it is allowed, how its value is adjusted and which way it goes.
//
// Everything here reads loosely typed host values: a missing or mistyped key reads as Undefined
// and takes the path the rules give for it; nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "morvid/rules/val.hpp"

namespace morvid {

// The seven capabilities, in their fixed order (the key order of every object listing them).
enum class Cap : std::uint8_t {
  Read,
  CreateSop,
  NewVersion,
  ReplaceTip,
  Publish,
  Delete,
  ManageLibrary
};
inline constexpr std::size_t kCapCount = 7;
inline constexpr std::array<std::string_view, kCapCount> kCapNames = {
    "read", "createSop", "newVersion", "replaceTip", "publish", "delete", "manageLibrary"};
std::string_view cap_name(Cap c) noexcept;

// A capability set.
struct Can {
  std::array<bool, kCapCount> bits{};

  // Exactly the named capabilities; names outside the seven are ignored.
  static Can of(std::initializer_list<std::string_view> names) noexcept;
  bool has(Cap c) const noexcept { return bits[static_cast<std::size_t>(c)]; }
  // {"read": Bool, ..., "manageLibrary": Bool}
  JsVal to_js() const;
};

// Where the user stands in a library, and why.
struct Caps {
  std::string_view position;  // "ungoverned", "owner", "admin", "editor", "contributor", "reader"
  std::string_view reason;    // a reason of the capability table
  Can can;
  bool governed = false;

  // {"governed", "position", "reason", "can"}
  JsVal to_js() const;
};

// The capabilities for a capability context {library, registration, rolesKnown,
// rolesEverFetched}; always one row of the capability table.
Caps capabilities_for(const JsVal& ctx);
// The user's role in a library entry: "editor", "owner", "admin", "contributor", "reader", or
// Null for an entry that is not an Object.
JsVal library_role_for(const JsVal& entry);

// Whose library a write goes to.
enum class Lane : std::uint8_t { Personal, Shared, Unknown };
std::string_view lane_name(Lane l) noexcept;
Lane library_lane(const JsVal& entry, const JsVal& registration, const JsVal& user_id);
// The lane of a lane context {entry, registration, userId}.
Lane library_lane(const JsVal& lane_ctx);

enum class RouteKind : std::uint8_t { Refused, Direct, Proposal, Review, LaneUnknown };
std::string_view route_name(RouteKind r) noexcept;

// How a write rule finds the capability it needs.
enum class Needs : std::uint8_t {
  Fixed,      // WriteRule::cap
  ByDraft,    // "document-save": "newVersion" for a draft, "replaceTip" for any other state
  ByMerge,    // "document-merge-content": "replaceTip" when replacing, else as ByDraft
  ByFinalize  // "document-finalize-version": "read" when established, else "publish"
};

// The value a write carries that the verdict adjusts.
enum class Adjust : std::uint8_t {
  None,
  PublishFlag,     // the user may publish
  ProposalFlag,    // the user may not publish
  Finalize,        // the save's "finalize" flag, cleared for a user who may not publish
  MergeChangelog,  // true
  ChangelogFlag    // the finalisation's "aiChangelog" as given
};

struct WriteRule {
  std::string_view op;
  Needs needs;
  Cap cap;  // with Needs::Fixed
  bool shared_direct;
  Adjust adjust;
};

// The write rule of an operation name (matched exactly); null when it has none.
const WriteRule* rule_for(UnitsView op) noexcept;
// Every write rule, in table order.
std::span<const WriteRule> write_rules() noexcept;

struct WriteVerdict {
  JsVal refused;   // Null when allowed, else a refusal record
  JsVal adjusted;  // Undefined unless an adjusted value was asked for and exists

  bool allowed() const noexcept { return refused.is_null(); }
  // {"refused", "adjusted"}; "adjusted" is kept (as Undefined) when there is none.
  JsVal to_js() &&;
};

// The verdict on writing `op` with the write facts and the capabilities object.
WriteVerdict write_verdict(UnitsView op, const JsVal& facts, const JsVal& caps);

struct WriteRoute {
  WriteVerdict verdict;
  RouteKind route;
};

// The verdict and the way the write goes, under the two-lane policy or the single lane.
WriteRoute write_route(UnitsView op, const JsVal& facts, const JsVal& caps, Lane lane,
                       bool two_lane);

// The refusal record {"ok": false, "refused": true, "code", "error": message, ...extra}.
JsVal refusal_record(std::string_view code, Object extra = {});

// Which SOPs the review view shows and where new SOPs land.
struct Scope {
  std::string_view see;  // "all", "own" or "none"
  bool land = false, send = false, shared = false, managed = false;

  // {"see", "land", "send", "shared", "managed"}
  JsVal to_js() const;
};
Scope review_scope(const JsVal& caps);
bool holds_new_sops(const JsVal& scope);

// Null when the library may be moved (or a library created elsewhere), else a refusal record.
JsVal check_library_move(const JsVal& caps);
JsVal check_library_create_elsewhere(const JsVal& caps);

// Whether caps is truthy, its "can" an Object and the capability there true.
bool may(const JsVal& caps, Cap c);

// "draft", "live-draft", "established" or "unknown".
std::string_view draft_state_from(const JsVal& ctx);
bool merge_sources_all_manual(const JsVal& merge);
// Index of the first String in `names` equal to `name` after lower-casing both; -1 otherwise.
double library_entry(const JsVal& names, const JsVal& name);
// A display name: control characters and line separators as spaces, white space collapsed and
// trimmed, at most 80 units.
Units clean_name(UnitsView name);

}  // namespace morvid
