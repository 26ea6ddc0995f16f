// Plays a step-machine conversation the way the host does, through the rule dispatcher.
//
//     Host host;
//     host.on("read", {J(R"({"state":"absent"})"), J(R"({"state":"ready","id":"..."})")})
//         .on("link", JsVal::ascii("ok"))
//         .on("exists", [](const JsVal& args) { return JsVal::boolean(...); });
//     Played p = play("createLibrary", JsVal(), host);
//     EXPECT_EQ(p.kinds(), "read mkdir-parent random now write-tmp link remove-tmp read");
//     EXPECT_EQ(show(p.end), R"({"end":"created",...})");
//
// `play` starts from an empty trace and calls "<machine>Next" until it answers {done} or
// {error}; each {next} request is answered from the host table, appended to the trace as the
// host stores it (JSON-shaped) and the call repeated. When the conversation is over it also
// checks, as test failures, what must hold for every machine:
//   - "<machine>Replay" of the final trace reports the same requests and the same end
//     (`replay_end` rewrites the done end first, for machines whose Replay reports differently;
//     a diverged conversation must end {end: "diverged"});
//   - the trace without its last entry asks that entry's request again;
//   - a finished trace with one more entry is {error: "diverged"} and ends {end: "long"}.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "morvid/rules/val.hpp"

namespace morvid::testing {

// The host's answers, by request kind.
class Host {
 public:
  using Answerer = std::function<JsVal(const JsVal& args)>;

  // Requests of `kind` take these answers in order; the last one repeats.
  Host& on(std::string kind, std::vector<JsVal> answers);
  Host& on(std::string kind, JsVal answer) { return on(std::move(kind), std::vector{answer}); }
  // Requests of `kind` are answered by `fn` from their arguments.
  Host& on(std::string kind, Answerer fn);

  // The answer to one request; false when the table has nothing for the kind.
  bool answer(const std::string& kind, const JsVal& args, JsVal& out);

 private:
  struct Queue {
    std::vector<JsVal> answers;
    std::size_t next = 0;
    Answerer fn;
  };
  std::map<std::string, Queue, std::less<>> table_;
};

struct Played {
  Array requests;     // every request object {k, a} the host was asked, in order
  Array trace;        // the final trace of {k, a, o}
  JsVal end;          // the done end; Undefined when the conversation did not finish
  std::string error;  // Next's {error} text, or "error:<code>" / "skip:<code>" for a refusal

  // The kinds of the requests, separated by single spaces.
  std::string kinds() const;
  // The arguments of the n-th request (from 0) of `kind`; Undefined when there is none.
  const JsVal& args_of(std::string_view kind, std::size_t n = 0) const;
};

// Plays `machine` ("createLibrary" for "createLibraryNext"/"createLibraryReplay") on `input`.
// At most 5000 requests; a request the host table cannot answer fails the test.
Played play(std::string_view machine, const JsVal& input, Host& host,
            JsVal (*replay_end)(JsVal) = nullptr);

// One call of "<machine>Next" or "<machine>Replay" shown as compact text (refusals as
// "error:<code>" / "skip:<code>"), for protocol tests over hand-written traces.
std::string next_text(std::string_view machine, const JsVal& input, const JsVal& trace);
std::string replay_text(std::string_view machine, const JsVal& input, const JsVal& trace);

}  // namespace morvid::testing
