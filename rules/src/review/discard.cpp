// The discard machine.
#include "review/discard.hpp"

#include <string_view>

namespace morvid {

namespace {

// The outcome while the claim is held; "release" follows it on every path.
JsVal claimed_outcome(const ApprovalInput& in, Io& io) {
  using machine_ends::ended;
  using machine_ends::is_ok;
  if (!is_true(io.ask("still-mine"))) {
    io.ask("read-claim");
    return ended("already");
  }
  if (!is_string_eq(io.ask("held-find"), "found")) return step_end("failed", "not-held");
  if (!is_true(io.ask("is-held"))) return step_end("failed", "not-yours");
  if (!is_ok(io.ask("rename-aside"))) return step_end("failed", "rename-aside");
  // Another device may have taken the item over while it was moved aside: it goes back.
  if (!is_true(io.ask("still-mine"))) {
    io.ask("put-back");
    io.ask("read-claim");
    return ended("already");
  }
  if (!is_ok(io.ask(in.has_trash ? "trash" : "remove"))) {
    io.ask("put-back");
    return step_end("failed", "trash");
  }
  io.ask("record-done");
  if (!is_ok(io.ask("clear-markers"))) return step_end("threw", "clear-markers");
  io.ask("local-tidy");
  io.ask("leave-processes");
  return ended("discarded");
}

}  // namespace

JsVal discard(const ApprovalInput& in, Io& io) {
  if (!is_string_eq(io.ask("find"), "found")) return already(io);
  if (!claim_as("discard", in.now, io)) return machine_ends::ended("already");
  JsVal outcome = claimed_outcome(in, io);
  io.ask("release");
  return outcome;
}

}  // namespace morvid
