// The trace and step-list readers of the dispatcher, and every machine's "Replay" rule over the
// trace read. Input: a mode byte, then the text (see units_of), given as the JSON-text form of
// the argument; mode bit 1 gives it as a value already read instead.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dispatch/machine.hpp"
#include "dispatch/rule.hpp"
#include "catalogue/rule_catalogue.hpp"
#include "saving/step.hpp"
#include "fuzz_input.hpp"
#include "morvid/rules/call.hpp"
#include "morvid/rules/json.hpp"

namespace {

using namespace morvid;

bool reader_code(const Refusal& r, std::string_view own) {
  return (r.is_error() && (r.code() == own || r.code() == "bad-json")) ||
         (r.is_skip() && (r.code() == "json-too-large" || r.code() == "json-too-deep"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Units text = fuzz::units_of(fuzz::Bytes(data, size));
  JsVal arg = JsVal::string(text);
  if (size > 0 && (data[0] & 2)) {
    Result<JsVal> read = parse_json(text);
    if (!read.ok()) return 0;
    arg = std::move(read).value();
  }

  {
    Args a({JsVal(), arg});
    Result<Array> trace = a.trace();
    if (!trace.ok())
      fuzz::expect(reader_code(trace.refusal(), "bad-trace"), "trace refusal is its own code");
  }
  {
    Args a({arg});
    Result<JsVal> list = a.json(0);
    Result<std::vector<Step>> steps =
        list.ok() ? steps_of(std::move(list).value()) : Result<std::vector<Step>>(list.refusal());
    if (!steps.ok()) {
      const Refusal& r = steps.refusal();
      fuzz::expect(reader_code(r, "bad-steps") || (r.is_error() && r.code() == "bad-step"),
                   "step-list refusal is its own code");
    }
  }
  // Every machine replays the trace to one of its documented ends.
  for (const RuleDef& rule : rule_table()) {
    if (!rule.name.ends_with("Replay")) continue;
    Result<JsVal> r = call(rule.name, {JsVal(), arg});
    if (!r.ok()) continue;
    const JsVal& end = get(r.value(), "end");
    fuzz::expect(end.is_object() || is_string_eq(end, "long") || is_string_eq(end, "short") ||
                     is_string_eq(end, "diverged"),
                 "Replay gives an end");
  }
  return 0;
}
