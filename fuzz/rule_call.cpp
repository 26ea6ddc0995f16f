// Every rule through the dispatcher, and every step machine through whole conversations.
//
// Input (UTF-8): the rule's name and a line feed, then the argument array as JSON text, then
// for a machine's "Next" rule a stream of JSON values, one answer per request. A first line that
// names no rule picks one from the table by the first byte instead (the whole input is then the
// JSON text). The arguments are read by the engine's own JSON reader.
//
// A "Next" conversation: args[1] (when it is an Array) is the trace to start from; each
// {next: request} is answered with the next value of the stream and appended to the trace as
// {k, a, o}, until the machine is done, the answers run out, or 256 requests were made. A
// finished conversation's trace then gives the same end through the "Replay" rule.
//
// Broken promises: a C++ exception out of call() (the host would see "panic"), a machine result
// of another shape. A refusal's code is one of the table's, of a kind its entry admits, by
// construction (morvid/rules/code.hpp), so it needs no check here.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/rule_catalogue.hpp"
#include "fuzz_input.hpp"
#include "morvid/rules/call.hpp"
#include "morvid/rules/json.hpp"

namespace {

using namespace morvid;

Result<JsVal> call_checked(std::string_view rule, std::vector<JsVal> args) {
  try {
    return call(rule, std::move(args));
  } catch (const std::exception& e) {
    fuzz::broken(std::string(rule) + " panicked: " + e.what());
  } catch (...) {
    fuzz::broken(std::string(rule) + " panicked");
  }
}

// The stream of answers after the argument array.
class Answers {
 public:
  Answers(Units text, std::size_t pos) : text_(std::move(text)), pos_(pos) {}
  bool next(JsVal& out) {
    if (pos_ >= text_.size()) return false;
    Result<JsVal> v = parse_json_value(text_, pos_);
    if (!v.ok()) return false;
    out = std::move(v).value();
    return true;
  }

 private:
  Units text_;
  std::size_t pos_;
};

void converse(std::string_view next_rule, const std::vector<JsVal>& args, Answers& answers) {
  const JsVal input = args.empty() ? JsVal() : args[0];
  Array trace;
  if (args.size() > 1 && args[1].is_array()) trace = args[1].as_array();
  const std::string replay_rule = std::string(next_rule.substr(0, next_rule.size() - 4)) + "Replay";
  for (int step = 0; step < 256; ++step) {
    Result<JsVal> r = call_checked(next_rule, {input, JsVal::array(trace)});
    if (!r.ok()) return;
    const JsVal& out = r.value();
    fuzz::expect(out.is_object() && out.as_object().size() == 1, "Next gives one entry");
    const JsVal& next = get(out, "next");
    const JsVal& done = get(out, "done");
    if (done.is_object()) {
      fuzz::expect(!done.as_object().empty() && equals_ascii(done.as_object()[0].key, "end"),
                   "an end object begins with end");
      Result<JsVal> replay = call_checked(replay_rule, {input, JsVal::array(trace)});
      fuzz::expect(replay.ok(), "Replay takes what Next took");
      const JsVal& end = get(replay.value(), "end");
      fuzz::expect(end.is_object() && get(end, "end") == get(done, "end"),
                   "Replay of a finished trace gives the same end");
      return;
    }
    if (!next.is_object()) {
      fuzz::expect(is_string_eq(get(out, "error"), "diverged"), "Next gives next, done or error");
      return;
    }
    fuzz::expect(get(next, "k").is_string(), "a request has a kind");
    JsVal answer;
    if (!answers.next(answer)) return;
    Object entry;
    entry.push_back({ascii_units("k"), get(next, "k")});
    if (!get(next, "a").is_undefined()) entry.push_back({ascii_units("a"), get(next, "a")});
    entry.push_back({ascii_units("o"), std::move(answer)});
    trace.push_back(JsVal::object(std::move(entry)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& table = rule_table();
  if (size == 0 || table.empty()) return 0;
  const std::string_view all = fuzz::as_text(fuzz::Bytes(data, size));
  std::string_view rule, rest = all;
  if (const std::size_t nl = all.find('\n'); nl != std::string_view::npos && has_rule(all.substr(0, nl))) {
    rule = all.substr(0, nl);
    rest = all.substr(nl + 1);
  } else {
    rule = table[data[0] % table.size()].name;
  }

  Units text = from_utf8(rest);
  std::size_t pos = 0;
  Result<JsVal> read = parse_json_value(text, pos);
  if (!read.ok()) return 0;
  std::vector<JsVal> args;
  if (Array* list = read.value().if_array()) {
    if (list->size() > kMaxArgs) return 0;  // the bridge refuses longer lists
    args = std::move(*list);
  } else {
    args.push_back(std::move(read).value());
  }

  if (rule.ends_with("Next") && has_rule(std::string(rule.substr(0, rule.size() - 4)) + "Replay")) {
    Answers answers(std::move(text), pos);
    converse(rule, args, answers);
    return 0;
  }
  (void)call_checked(rule, std::move(args));
  return 0;
}
