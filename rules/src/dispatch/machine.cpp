// The replaying Io, request matching and the two result shapes of every machine's rule pair.
#include "dispatch/machine.hpp"

#include "value/deep_equal.hpp"

namespace morvid {

void diverge() {
  // Throws the same Mismatch stop as a contradicting trace entry, so run_machine records both as
  // Status::Mismatch.
  throw MachineStop(MachineStop::Why::Mismatch);
}

JsVal Io::ask(std::string_view kind, JsVal args) {
  Asked asked = request(kind, std::move(args));
  switch (asked.status) {
    case Asked::Status::Answer:
      return std::move(asked.answer);
    case Asked::Status::Pending:
      throw MachineStop(MachineStop::Why::Pending);
    case Asked::Status::Mismatch:
      break;
  }
  // Only Mismatch reaches here; the throw after the switch also means the function never ends
  // without a return.
  throw MachineStop(MachineStop::Why::Mismatch);
}

JsVal request_object(std::string_view kind, JsVal args) {
  Object o;
  o.reserve(2);
  o.push_back({ascii_units("k"), JsVal::ascii(kind)});
  // Undefined args leave the object as {k: kind}; keys always come out with k before a.
  if (!args.is_undefined()) o.push_back({ascii_units("a"), std::move(args)});
  return JsVal::object(std::move(o));
}

bool same(const JsVal& x, const JsVal& y) {
  return deep_equal(x, y, {NumberEquality::NanSame, UndefinedEntries::Absent});
}

namespace {

void shape_in_place(JsVal& value) {
  if (Array* a = value.if_array()) {
    for (JsVal& v : *a) shape_in_place(v);
  } else if (Object* o = value.if_object()) {
    // Entries are removed before recursing, so only kept values are shaped: {a: undefined, b:
    // [undefined, {c: undefined}]} becomes {b: [undefined, {}]}.
    std::erase_if(*o, [](const Entry& e) { return e.value.is_undefined(); });
    for (Entry& e : *o) shape_in_place(e.value);
  }
}

}  // namespace

JsVal json_shaped(JsVal value) {
  shape_in_place(value);
  return value;
}

Io::Asked Replay::request(std::string_view kind, JsVal args) {
  Asked out{Asked::Status::Pending, JsVal()};
  if (pos_ < trace_.size()) {
    JsVal& entry = trace_[pos_];
    const Units* k = get(entry, "k").if_string();
    // get yields UNDEF for a non-Object entry or a missing "a", so a request without arguments
    // matches an entry that has no "a".
    if (entry.is_object() && k && equals_ascii(*k, kind) && same(get(entry, "a"), args)) {
      // Each entry answers once, so its answer can be moved out rather than copied.
      if (JsVal* o = find(entry, "o")) out.answer = std::move(*o);
      out.status = Asked::Status::Answer;
      // Only an answer advances the position; a mismatch leaves it, so consumed() stays false.
      ++pos_;
    } else {
      out.status = Asked::Status::Mismatch;
    }
  }
  // Recorded in every outcome, and only after matching, because same() reads args before they are
  // moved here.
  asked_.push_back(Request{std::string(kind), std::move(args)});
  return out;
}

namespace {

// {key: value}, moving the value in (obj() would copy it from its initializer list).
JsVal one_entry(std::string_view key, JsVal value) {
  Object o;
  o.push_back({ascii_units(key), std::move(value)});
  return JsVal::object(std::move(o));
}

JsVal end_marker(std::string_view end) {
  return one_entry("end", JsVal::ascii(end));
}

}  // namespace

JsVal next_result(MachineRun run) {
  switch (run.status) {
    case MachineRun::Status::Done:
      return one_entry("done", std::move(run.end));
    case MachineRun::Status::Pending:
      // A pending run always stopped at its last request; only that one becomes an object.
      if (run.asked.empty()) break;
      return one_entry("next",
                       request_object(run.asked.back().kind, std::move(run.asked.back().args)));
    // Long (the machine finished but trace entries were left over) is reported as diverged, like a
    // mismatch.
    case MachineRun::Status::Long:
    case MachineRun::Status::Mismatch:
      break;
  }
  return one_entry("error", JsVal::ascii("diverged"));
}

JsVal replay_result(MachineRun run, JsVal (*replay_end)(JsVal)) {
  JsVal end;
  switch (run.status) {
    case MachineRun::Status::Done:
      // replay_end is applied only to a finished end; the markers below are never rewritten.
      end = replay_end ? replay_end(std::move(run.end)) : std::move(run.end);
      break;
    case MachineRun::Status::Long:
      end = end_marker("long");
      break;
    case MachineRun::Status::Pending:
      end = end_marker("short");
      break;
    case MachineRun::Status::Mismatch:
      end = end_marker("diverged");
      break;
  }
  Array steps;
  steps.reserve(run.asked.size());
  for (Request& r : run.asked) steps.push_back(request_object(r.kind, std::move(r.args)));
  JsVal result = one_entry("steps", JsVal::array(std::move(steps)));
  // Appended after steps, so the key order is steps, then end.
  result.as_object().push_back({ascii_units("end"), std::move(end)});
  // Shaping the whole result removes Undefined-valued entries from the end object and from request
  // arguments alike.
  return json_shaped(std::move(result));
}

}  // namespace morvid
