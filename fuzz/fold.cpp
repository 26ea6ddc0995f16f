// The library fold over a record text, and the fold-read comparison. Input: the records as
// JSON text, read by the engine's own reader; when another JSON value follows, it is the host's
// disk reads, compared with the fold (all lineages when a third value follows).
//
// Broken promises: a view without its five members; a fold that depends on the order records
// arrived in, when their hashes are distinct Strings (the same view on every device); a
// comparison that agrees on more lineages than it has; a view text (fold_json) other than the
// exact JSON text of the built view.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "fold/fold.hpp"
#include "fold/fold_reads.hpp"
#include "fuzz_input.hpp"
#include "morvid/rules/json.hpp"

namespace {

using namespace morvid;

constexpr std::string_view kOrderFree[] = {"lineages", "devices", "folders", "maxLc"};

bool distinct_hashes(const JsVal& records) {
  const Array* list = records.if_array();
  if (!list) return false;
  std::set<Units> seen;
  for (const JsVal& r : *list) {
    const JsVal& h = get(r, "hash");
    if (!h.is_string() || !seen.insert(h.as_string()).second) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Units text = from_utf8(fuzz::as_text(fuzz::Bytes(data, size)));
  std::size_t pos = 0;
  Result<JsVal> records = parse_json_value(text, pos);
  if (!records.ok()) return 0;

  const FoldOut out = fold_full(records.value());
  for (std::string_view key : {"lineages", "devices", "folders", "maxLc", "dropped"})
    fuzz::expect(!get(out.view, key).is_undefined(), "the view has its five members");
  Units want;
  Units got;
  const bool exact = write_exact_json(out.view, want);
  fuzz::expect(fold_json(records.value(), got) == exact && (!exact || got == want),
               "the view text is the exact text of the view");

  if (distinct_hashes(records.value())) {
    Array reversed = records.value().as_array();
    std::reverse(reversed.begin(), reversed.end());
    const FoldOut again = fold_full(JsVal::array(std::move(reversed)));
    for (std::string_view key : kOrderFree)
      fuzz::expect(get(again.view, key) == get(out.view, key),
                   "records in another order fold to the same view");
  }

  Result<JsVal> reads = parse_json_value(text, pos);
  if (!reads.ok()) return 0;
  Result<JsVal> options = parse_json_value(text, pos);
  const JsVal all = JsVal::object({Entry{ascii_units("all"), JsVal::boolean(options.ok())}});
  const JsVal cmp = compare_js(std::move(records).value(), reads.value(), all);
  const JsVal& agreed = get(cmp, "agreed");
  const JsVal& total = get(cmp, "total");
  fuzz::expect(agreed.is_number() && total.is_number() && agreed.as_number() <= total.as_number(),
               "agreed lineages are among the compared");
  return 0;
}
