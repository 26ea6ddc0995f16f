// The library record parser. Input: a mode byte, then the file name up to the first line feed,
// then the record text. Mode bit 0 set: no name is checked.
//
// A record that reads has a hash equal to what "makeRecord" computes from its fields, and reads
// again under that hash as its name.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "value/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvid;
  if (size < 1) return 0;
  const std::string_view rest = fuzz::as_text(fuzz::Bytes(data + 1, size - 1));
  const std::size_t nl = rest.find('\n');
  const std::string_view name = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
  const Units text = from_utf8(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
  const JsVal name_value = (data[0] & 1) ? JsVal() : JsVal::utf8(name);

  Result<JsVal> r = parse_record(name_value, text);
  if (!r.ok()) {
    const Refusal& f = r.refusal();
    fuzz::expect(f.is_skip() && (f.code() == "json-too-large" || f.code() == "json-too-deep"),
                 "only the JSON limits are refusals");
    return 0;
  }
  const JsVal& ok = get(r.value(), "ok");
  fuzz::expect(ok.is_bool(), "outcome has a Bool ok");
  if (!ok.as_bool()) {
    fuzz::expect(get(r.value(), "reason").is_string(), "a failed read gives a reason text");
    return 0;
  }
  const JsVal& record = get(r.value(), "record");
  const JsVal& hash = get(record, "hash");
  fuzz::expect(hash.is_string() && hash.as_string().size() == 64, "the hash is 64 digits");
  fuzz::expect(equals_ascii(record.as_object().back().key, "hash"), "the hash is the last key");

  Result<JsVal> again = parse_record(hash, text);
  fuzz::expect(again.ok() && is_true(get(again.value(), "ok")), "reads under its own hash");

  std::optional<JsVal> made = make_record(record);
  fuzz::expect(made.has_value(), "the fields of a record that reads make a record");
  fuzz::expect(get(*made, "hash") == hash, "making and reading agree on the hash");
  return 0;
}
