// foldReadsAsync(records, reads, all?): the library fold compared with the host's reads from
// disk, run on the host's worker pool. Resolves with { ok: true, value, ns } (the comparison as
// two-space JSON text), or { ok: false, error | skip } for a refusal of the rule or a text over
// the limit.
#include <optional>
#include <utility>
#include <vector>

#include "compare_task.hpp"
#include "exports.hpp"
#include "morvid/rules/call.hpp"
#include "morvid/rules/json.hpp"

namespace morvid::bridge {

namespace {

// Units of one text argument; longer ones resolve skip "too-large" without being copied.
constexpr std::size_t kMaxFoldTextUnits = 67108864;

}  // namespace

Napi::Value fold_reads_async(const Napi::CallbackInfo& info) {
  ArgReader args(info);
  // Every TypeError comes before any text is copied.
  const Napi::String records = args.string(0, "records must be a string");
  const Napi::String reads = args.string(1, "reads must be a string");
  const std::optional<bool> all = args.optional_bool(2, "all must be a boolean");
  Units records_text = args.text(records, kMaxFoldTextUnits);
  Units reads_text = args.text(reads, kMaxFoldTextUnits);

  Comparison compare = [records = std::move(records_text), reads = std::move(reads_text),
                        all]() mutable {
    std::vector<JsVal> call_args;
    call_args.push_back(JsVal::string(std::move(records)));
    call_args.push_back(JsVal::string(std::move(reads)));
    // { all }: an absent flag is the property holding undefined, as the host writes it.
    call_args.push_back(obj({{"all", all ? JsVal::boolean(*all) : JsVal()}}));
    Result<JsVal> out = call("foldReadsCompare", std::move(call_args));
    if (!out.ok()) return refusal_result(out.refusal());
    return text_result(stringify_pretty(out.value()));
  };
  return CompareTask::queue(info.Env(), args, std::move(compare));
}

}  // namespace morvid::bridge
