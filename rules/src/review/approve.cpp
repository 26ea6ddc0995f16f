// The approval machine.
#include "review/approve.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "morvid/rules/codes.hpp"
#include "value/hash.hpp"
#include "value/js.hpp"

namespace morvid {

namespace {

using machine_ends::ended;

// Pass limits: claim attempts, placing attempts, numbered names tried before minting one, recovery
// waits of 100 ms, and finish attempts.
constexpr int kClaimPasses = 3;
constexpr int kPlacingPasses = 20;
constexpr int kNumberedNames = 99;
constexpr int kWaitingPasses = 20;
constexpr int kFinishAttempts = 4;

// The result of one admit: placed, or failed with a step.
struct Admit {
  // An empty step means the item was placed and the source removed; finished then holds the
  // finalize outcome.
  std::string_view failed;  // empty on success
  Finished finished;
};

Admit failing(std::string_view step) {
  return {step, {}};
}

bool is_lower_hex(char16_t u) {
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
}

// "copy." followed by 16 lowercase hexadecimal digits: the id of a conflict copy, whose library
// key the host keeps.
bool is_copy_id(UnitsView id) {
  // 21 is the 5 units of "copy." plus 16 hexadecimal digits; uppercase digits do not match.
  if (id.size() != 21 || !starts_with_at(id, 0, "copy.")) return false;
  for (std::size_t i = 5; i < id.size(); ++i)
    if (!is_lower_hex(id[i])) return false;
  return true;
}

JsVal name_value(const Units& name) {
  return JsVal::string(name);
}

std::string_view gone_or(Io& io, std::string_view otherwise) {
  // Asks the host whether the held item is gone, so a failure caused by another device taking it
  // reads as "not-held", which recover can retry.
  return is_string_eq(io.ask("held-gone"), "gone") ? "not-held" : otherwise;
}

// Runs one placement: picks the destination, checks the held item is holdable, then places a copy
// under a free name. It removes the source last and finishes only when asked.
Admit admit(const ApprovalInput& in, Io& io) {
  if (!is_string_eq(io.ask("dest-find"), "found")) return failing("not-held");
  JsVal key = JsVal::string(in.id);
  if (is_copy_id(in.id)) key = io.ask("dest-key");
  // A key that is not a valid id skips the folder question; "none" matches neither branch below,
  // so the destination stays "open-folder" and a mkdir is asked.
  const JsVal folder = is_valid_id(key) ? io.ask("folder") : JsVal::ascii("none");
  std::string_view dest = "open-folder";
  if (is_string_eq(folder, "ok")) {
    dest = "folder";
  } else if (is_string_eq(folder, "gone") || is_string_eq(folder, "invalid")) {
    dest = "root";
  }
  io.ask("dest", JsVal::ascii(dest));
  if (dest == "open-folder") io.ask("mkdir");

  if (!is_string_eq(io.ask("held-find"), "found")) return failing("not-held");
  const JsVal held = io.ask("held-read");
  if (!held.is_object()) return failing(gone_or(io, "not-holdable"));
  if (!holdable_at(get(held, "stem"), held, JsVal::string(in.id), in.win32))
    return failing("not-holdable");
  if (!is_string_eq(io.ask("confine"), "ok")) return failing("confine");

  // Derived from the type first: a Bool or Number title diverges, although the stem derivation
  // would read false, 0 and NaN as an empty title.
  const JsVal& title = get(held, sop::kTitle);
  if (!title.is_string() && !title.is_undefined() && !title.is_null()) diverge();
  Result<Units> derived = derive_stem(title);
  if (!derived.ok()) diverge();
  const Units base = std::move(derived).value();

  Units placed;
  bool is_placed = false;
  // Each pass asks next_free_stem for a name. A link failing with EEXIST, or an existing name
  // found after another link failure, drops the temp and tries again. After 20 such passes the
  // admit fails with "no-free-name".
  for (int pass = 0; pass < kPlacingPasses && !is_placed; ++pass) {
    Units name = next_free_stem(base, io);
    if (is_true(io.ask("is-link", name_value(name)))) return failing("link-name");
    if (!is_string_eq(io.ask("copy", name_value(name)), "ok")) {
      io.ask("drop-temp");
      return failing(gone_or(io, "copy"));
    }
    if (!is_true(io.ask("verify"))) {
      io.ask("drop-temp");
      return failing("verify");
    }
    const JsVal linked = io.ask("link", name_value(name));
    if (is_string_eq(linked, "ok")) {
      io.ask("drop-temp");
      placed = std::move(name);
      is_placed = true;
    } else if (is_string_eq(linked, "EEXIST")) {
      io.ask("drop-temp");
    } else if (is_string_eq(io.ask("access", name_value(name)), "exists")) {
      io.ask("drop-temp");
    } else if (is_string_eq(io.ask("rename", name_value(name)), "ok")) {
      placed = std::move(name);
      is_placed = true;
    } else {
      io.ask("drop-temp");
      return failing("rename");
    }
  }
  if (!is_placed) return failing("no-free-name");

  // Sync or a scanner may hold the source for a moment: one more unlink after a failed trash
  // or a failed first unlink.
  bool removed = is_string_eq(io.ask(in.has_trash ? "trash" : "unlink-src"), "ok");
  if (!removed) removed = is_string_eq(io.ask("unlink-src"), "ok");
  if (!removed) {
    // The source could not be removed, so the placed copy is undone before failing.
    io.ask("undo", name_value(placed));
    return failing(gone_or(io, "unlink"));
  }
  return {{}, in.finalize ? finish(io) : Finished{}};
}

// After a failed admit: the item may have been moved by another device, or may come back.
// Gives the second admit's result, or an end (already or failed).
struct Recovered {
  bool admitted = false;
  Admit admit;
  JsVal end;
};

// A found item right away is only retried after a "not-held" failure; any other step ends as
// failed. Otherwise the loop waits up to 20 times 100 ms: a done record ends as "already", and a
// reappearing item gets one more admit.
Recovered recover(const ApprovalInput& in, std::string_view step, Io& io) {
  if (is_string_eq(io.ask("refind"), "found")) {
    if (step != "not-held") return {false, {}, step_end("failed", step)};
    return {true, admit(in, io), {}};
  }
  for (int pass = 0; pass < kWaitingPasses; ++pass) {
    if (is_string_eq(io.ask("refind"), "found")) break;
    const JsVal done = io.ask("read-done");
    if (!done.is_undefined() && !done.is_null()) return {false, {}, ended("already")};
    io.ask("sleep", JsVal::number(100));
  }
  if (is_string_eq(io.ask("refind"), "found")) return {true, admit(in, io), {}};
  return {false, {}, already(io)};
}

JsVal landed(const Admit& a, Io& io) {
  io.ask("record-done");
  // A failed marker clear ends as "threw", although the done record was already written.
  if (!is_string_eq(io.ask("clear-markers"), "ok")) return step_end("threw", "clear-markers");
  io.ask("local-tidy");
  return obj({{"end", JsVal::ascii("landed")},
              {"finalized", JsVal::boolean(a.finished.finalized)},
              {"unfinished", JsVal::boolean(a.finished.unfinished)}});
}

JsVal claimed_outcome(const ApprovalInput& in, Io& io) {
  // Without land the item is only marked waiting; no admit is tried.
  if (!in.land)
    return is_string_eq(io.ask("write-waiting"), "ok") ? ended("waiting")
                                                       : step_end("threw", "write-waiting");
  Admit first = admit(in, io);
  if (first.failed.empty()) return landed(first, io);
  Recovered r = recover(in, first.failed, io);
  if (!r.admitted) return r.end;
  // The second admit's failure is final; there is no further recovery.
  if (!r.admit.failed.empty()) return step_end("failed", r.admit.failed);
  return landed(r.admit, io);
}

}  // namespace

Result<ApprovalInput> read_approval_input(Args& a) {
  const JsVal& v = a.at(0);
  const Units* id = get(v, "id").if_string();
  const JsVal& now = get(v, "now");
  // Refused unless the input is an Object with a String id and a finite Number now; the flags
  // below default to false when absent.
  if (!v.is_object() || !id || !now.is_number() || !std::isfinite(now.as_number()))
    return Refusal::error(code::bad_input);
  ApprovalInput in;
  in.id = *id;
  in.now = now.as_number();
  in.land = is_true(get(v, "land"));
  in.finalize = is_true(get(v, "finalize"));
  in.has_trash = is_true(get(v, "hasTrash"));
  in.win32 = is_string_eq(get(v, "platform"), "win32");
  return in;
}

bool claim_as(std::string_view op, double now, Io& io) {
  // An existing claim is kept, and the call fails, when it is a well-formed Object held by
  // "approve" or by op and no older than kClaimLifeMs. Any other claim, stale or malformed, is
  // removed and creation retried, up to three passes.
  for (int pass = 0; pass < kClaimPasses; ++pass) {
    const JsVal created = io.ask("claim-create");
    if (is_string_eq(created, "ok")) return true;
    if (!is_string_eq(created, "EEXIST")) return false;
    const JsVal claim = io.ask("claim-read");
    const JsVal& holder = get(claim, "op");
    const JsVal& at = get(claim, "at");
    if (claim.is_object() && holder.is_string() && at.is_number() &&
        (is_string_eq(holder, "approve") || is_string_eq(holder, op)) &&
        now - at.as_number() <= kClaimLifeMs)
      return false;
    io.ask("claim-remove");
  }
  return false;
}

JsVal step_end(std::string_view end, std::string_view step) {
  return obj({{"end", JsVal::ascii(end)}, {"step", JsVal::ascii(step)}});
}

JsVal already(Io& io) {
  io.ask("read-done");
  return ended("already");
}

Finished finish(Io& io) {
  static constexpr std::array<std::string_view, 6> kRetryable = {"EBUSY",  "EPERM",   "EACCES",
                                                                 "EAGAIN", "ETXTBSY", "UNKNOWN"};
  // Only the listed codes retry, sleeping 200, 400 and 600 ms after attempts 1 to 3; the fourth
  // failure, any other code or a non-Object answer gives unfinished.
  for (int attempt = 1; attempt <= kFinishAttempts; ++attempt) {
    const JsVal answer = io.ask("finish");
    if (is_string_eq(answer, "finalized")) return {true, false};
    if (!answer.is_object()) return {false, true};
    const JsVal& threw = get(answer, "threw");
    bool retryable = false;
    for (std::string_view code : kRetryable) retryable = retryable || is_string_eq(threw, code);
    if (!retryable || attempt == kFinishAttempts) return {false, true};
    io.ask("sleep", JsVal::number(200.0 * attempt));
  }
  return {false, true};
}

bool is_holdable(const JsVal& doc, const JsVal& v) {
  if (!doc.is_object()) return false;
  const JsVal& id = get(doc, sop::kId);
  // The id must equal v and be neither Object nor Array, so a structured id never holds even when
  // equal.
  if (id.is_object() || id.is_array() || !(id == v)) return false;
  return is_true(get(doc, sop::kVersionPending)) && !is_true(get(doc, sop::kPendingPublish)) &&
         !is_nonempty_string(get(doc, sop::kParentVersionId));
}

bool holdable_at(const JsVal& stem, const JsVal& doc, const JsVal& id, bool win32) {
  // A stem equal to the id is checked directly. Otherwise the stem must be a safe file stem that
  // starts with the document's own id, and the rest must be exactly a conflict suffix. The id must
  // also be the "copy." token of the stem.
  if (stem == id) return is_holdable(doc, id);
  const JsVal& own = get(doc, sop::kId);
  if (!is_valid_id(own) || own == stem) return false;
  if (!is_safe_file_stem(stem, win32, kFileStemMaxLen)) return false;
  const Units& s = stem.as_string();
  const Units& prefix = own.as_string();
  if (s.size() < prefix.size() || UnitsView(s).substr(0, prefix.size()) != UnitsView(prefix))
    return false;
  // Prefixing "x" lets parse_conflict_name read the remainder as the suffix of base "x"; requiring
  // base "x" rejects a remainder with extra text before the suffix.
  Units rest = ascii_units("x");
  rest.append(UnitsView(s).substr(prefix.size()));
  const std::optional<Conflict> conflict = parse_conflict_name(JsVal::string(std::move(rest)));
  if (!conflict || !equals_ascii(conflict->base, "x")) return false;
  if (!is_string_eq(id, prefixed_token("copy.", s))) return false;
  return is_holdable(doc, own);
}

Units next_free_stem(UnitsView stem, Io& io) {
  // Example: with "Plan" and "Plan_01" taken, "Plan_02" is returned; names run "_01" to "_09",
  // then "_10" to "_99", then "_" plus a minted text.
  if (!is_true(io.ask("exists", JsVal::string(stem)))) return Units(stem);
  for (int n = 1; n <= kNumberedNames; ++n) {
    Units name(stem);
    append_ascii(name, n < 10 ? "_0" : "_");
    append_ascii(name, std::to_string(n));
    if (!is_true(io.ask("exists", JsVal::string(name)))) return name;
  }
  const JsVal minted = io.ask("mint");
  if (!minted.is_string()) diverge();
  Units name(stem);
  append_ascii(name, "_");
  name.append(minted.as_string());
  return name;
}

JsVal approve(const ApprovalInput& in, Io& io) {
  if (!is_string_eq(io.ask("find"), "found")) return already(io);
  if (!claim_as("approve", in.now, io)) return ended("already");
  JsVal outcome = claimed_outcome(in, io);
  // Released after every outcome once the claim was won; an unfound item or a lost claim never
  // asks to release.
  io.ask("release");
  return outcome;
}

JsVal approval_replay_end(JsVal end) {
  const JsVal& e = get(end, "end");
  // Failed and threw ends lose their step on replay; every other end is returned whole.
  if (is_string_eq(e, "failed") || is_string_eq(e, "threw")) return obj({{"end", e}});
  return end;
}

}  // namespace morvid
