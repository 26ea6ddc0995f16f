// The edit-save machine.
#include "saving/edit_save.hpp"

#include <string_view>

#include "saving/save_guard.hpp"
#include "saving/versions.hpp"
#include "dispatch/machine.hpp"

namespace morvid {

// A binding whose state is anything but "draft" always holds. A draft binding holds only when both
// paths are Strings, the bound one is non-empty, and the two are equal.
bool draft_binding_holds(const JsVal& binding, const JsVal& path) {
  if (!is_string_eq(get(binding, "state"), "draft")) return true;
  const JsVal& bound = get(binding, "path");
  return is_nonempty_string(bound) && path.is_string() && bound == path;
}

namespace {

using machine_ends::is_error;
using machine_ends::ended;

bool is_record(const JsVal& v) {
  return v.is_array() || v.is_object();
}

JsVal refused(JsVal reason, bool retryable) {
  return obj({{"end", JsVal::ascii("refused")},
              {"reason", std::move(reason)},
              {"retryable", JsVal::boolean(retryable)}});
}

// The document is written; the finalising fold goes first when asked for and the fold check
// passes, and a failed fold only leaves the draft unfinalised.
JsVal seal(bool finalize, Io& io) {
  // Finalising folds first. folded stays false unless "fold-read" is not an error, the fold check
  // accepts it, and "fold-write" answers exactly "ok". A failed fold still lets the seal go ahead.
  bool folded = false;
  if (finalize) {
    JsVal read = io.ask("fold-read");
    if (!is_error(read) && can_fold_finalize_into_save(read))
      folded = is_string_eq(io.ask("fold-write"), "ok");
  }
  // The answers to "kept-marker", "edit-sessions" and "baseline" are not looked at; only "seal"
  // decides between the saved and failed ends.
  io.ask("kept-marker");
  io.ask("edit-sessions");
  if (!is_string_eq(io.ask("seal"), "ok")) return ended("failed");
  io.ask("baseline");
  return obj({{"end", JsVal::ascii("saved")}, {"finalized", JsVal::boolean(folded)}});
}

}  // namespace

JsVal edit_save(const JsVal& input, Io& io) {
  if (truthy(get(input, "viewOnly"))) return ended("view-only");

  JsVal open = io.ask("open");
  if (is_error(open)) return ended("failed");
  if (!is_record(open)) return ended("missing");

  const JsVal& binding = get(input, "binding");
  if (!truthy(binding)) return ended("unbound");
  if (!draft_binding_holds(binding, get(open, "path"))) return ended("failed");

  bool finalize = truthy(get(input, "finalize"));
  bool may_fork = true;
  // A proposal or a held document turns off both finalising and forking; "is-held" is asked only
  // when the document is not a proposal.
  JsVal proposal = io.ask("is-proposal");
  if (is_error(proposal)) return ended("failed");
  if (is_true(proposal)) {
    finalize = false;
    may_fork = false;
  } else {
    JsVal held = io.ask("is-held");
    if (is_error(held)) return ended("failed");
    if (is_true(held)) {
      finalize = false;
      may_fork = false;
    }
  }

  JsVal merged = io.ask("merge");
  if (is_error(merged)) return ended("failed");
  if (!is_true(merged)) return ended("not-merged");

  // Only a draft binding asks "still-draft"; a document that has stopped being a draft is refused
  // as "changed" and is not retryable.
  if (is_string_eq(get(binding, "state"), "draft")) {
    JsVal still = io.ask("still-draft");
    if (is_error(still)) return ended("failed");
    if (!is_true(still)) return refused(JsVal::ascii("changed"), false);
  }

  JsVal precheck = io.ask("precheck");
  if (is_error(precheck) || !is_record(precheck)) return ended("failed");

  // Forking needs both that no earlier check forbade it and that the input's "mayForkVisible" is
  // exactly true.
  const bool can_fork = may_fork && is_true(get(input, "mayForkVisible"));
  const JsVal decision = seal_decision(
      obj({{"verdict", get(precheck, "verdict")}, {"reason", get(precheck, "reason")}}),
      obj({{"materialized", get(precheck, "materialized")}, {"canFork", JsVal::boolean(can_fork)}}));
  const JsVal& action = get(decision, "action");

  if (is_string_eq(action, "refuse"))
    return refused(get(decision, "reason"), is_true(get(decision, "retryable")));

  // A fork ends the save without sealing; the "fork-baseline" answer matters only when it is an
  // error.
  if (is_string_eq(action, "fork")) {
    JsVal forked = io.ask("fork");
    if (is_error(forked)) return ended("failed");
    if (!is_true(forked)) return ended("fork-failed");
    if (is_error(io.ask("fork-baseline"))) return ended("failed");
    return ended("forked");
  }

  // Any action other than refuse or fork seals the document.
  return seal(finalize, io);
}

}  // namespace morvid
