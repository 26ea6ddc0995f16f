// The process approval machine.
#include "review/approve_process.hpp"

#include <string_view>

namespace morvid {

namespace {

using machine_ends::ended;
using machine_ends::is_ok;

JsVal failed_at(double admitted, std::string_view step) {
  return obj({{"end", JsVal::ascii("failed")},
              {"admitted", JsVal::number(admitted)},
              {"step", JsVal::ascii(step)}});
}

struct Members {
  double admitted = 0;
  double unfinished = 0;
  bool all = true;  // false when a member was not approved
};

// Asks "member-approve" for each member in order, stopping at the first one not approved.
Members approve_members(const Array& members, bool finalize, Io& io) {
  Members m;
  for (const JsVal& member : members) {
    const JsVal answer =
        io.ask("member-approve", obj({{"id", member}, {"finalize", JsVal::boolean(finalize)}}));
    if (!is_true(get(answer, "ok"))) {
      m.all = false;
      break;
    }
    m.admitted += 1;
    if (is_true(get(answer, "unfinished"))) m.unfinished += 1;
  }
  return m;
}

JsVal landing(const ApprovalInput& in, const Array& members, Io& io) {
  const Members m = approve_members(members, in.finalize, io);
  if (!m.all) return failed_at(m.admitted, "member");
  const JsVal folder = io.ask("process-folder");
  std::string_view dest = "open-folder";
  if (is_string_eq(folder, "ok")) {
    dest = "folder";
  } else if (is_string_eq(folder, "gone") || is_string_eq(folder, "invalid")) {
    dest = "root";
  }
  if (!is_ok(io.ask("save-process", JsVal::ascii(dest)))) return failed_at(m.admitted, "save");
  io.ask("remove-held-process");
  io.ask("record-done");
  io.ask("clear-markers");
  return obj({{"end", JsVal::ascii("saved")},
              {"admitted", JsVal::number(m.admitted)},
              {"unfinished", JsVal::number(m.unfinished)}});
}

// Without landing the members only wait, so they are never finalised. A waiting marker that
// could not be written would leave the group unseen by reviewers: that fails before any member.
JsVal waiting(const Array& members, Io& io) {
  if (!is_ok(io.ask("write-waiting"))) return failed_at(0, "write-waiting");
  const Members m = approve_members(members, false, io);
  if (!m.all) return failed_at(m.admitted, "member");
  return ended("waiting");
}

}  // namespace

JsVal approve_process(const ApprovalInput& in, Io& io) {
  const JsVal found = io.ask("process-find");
  if (!found.is_array() && !found.is_object()) return already(io);
  if (found.is_object() && is_true(get(found, "readOnly"))) return failed_at(0, "read-only");
  if (!claim_as("approve", in.now, io)) return ended("already");
  const JsVal members = io.ask("process-members");
  if (!members.is_array()) diverge();
  JsVal outcome = in.land ? landing(in, members.as_array(), io) : waiting(members.as_array(), io);
  io.ask("release");
  return outcome;
}

JsVal process_replay_end(JsVal end) {
  if (!is_string_eq(get(end, "end"), "failed")) return end;
  return obj({{"end", JsVal::ascii("failed")}, {"admitted", get(end, "admitted")}});
}

}  // namespace morvid
