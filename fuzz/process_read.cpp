// The process-file reader: any text gives one of its documented outcomes, and the text it would
// store reads back to the same view and the same stored text.
#include <cstddef>
#include <cstdint>

#include "documents/process.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace morvid;

// Checks the outcome's shape; gives the stored text when there is one.
const Units* check_outcome(const Result<JsVal>& r) {
  if (!r.ok()) {
    const Refusal& f = r.refusal();
    fuzz::expect(f.is_skip() && (f.code() == "json-too-large" || f.code() == "json-too-deep"),
                 "the reader refuses only with the JSON limits");
    return nullptr;
  }
  const JsVal& out = r.value();
  const JsVal& threw = get(out, "threw");
  fuzz::expect(threw.is_bool(), "outcome has a Bool threw");
  if (threw.as_bool()) {
    fuzz::expect(out.as_object().size() == 1, "a failed read reports nothing else");
    return nullptr;
  }
  fuzz::expect(get(out, "value").is_object(), "a read gives a view object");
  const JsVal& written = get(out, "written");
  if (const Units* text = written.if_string()) return text;
  fuzz::expect(is_string_eq(get(written, "code"), "PROCESS_READ_ONLY"),
               "written is a text or the read-only mark");
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Units text = fuzz::units_of(fuzz::Bytes(data, size));
  Result<JsVal> first = parse_process(text);
  const Units* stored = check_outcome(first);
  if (!stored) return 0;
  Result<JsVal> second = parse_process(*stored);
  const Units* stored_again = check_outcome(second);
  fuzz::expect(stored_again && *stored_again == *stored, "the stored text is stored unchanged");
  fuzz::expect(get(second.value(), "value") == get(first.value(), "value"),
               "the stored text reads to the same view");
  return 0;
}
