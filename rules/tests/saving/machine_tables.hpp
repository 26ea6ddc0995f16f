// Shared by the version-machine tests: a host that answers every request well except one, so
// that a table can fail each request of a conversation in turn.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine_harness.hpp"
#include "test_util.hpp"

namespace morvid::testing {

// Good answers by kind (the first entry of a kind counts); kinds not listed answer "ok".
using Answers = std::vector<std::pair<std::string, JsVal>>;

// No request fails.
inline constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);

// `base` with the entries of `extra` set on it: replaced in place, or appended.
inline JsVal merged(JsVal base, const JsVal& extra) {
  for (const Entry& e : extra.as_object()) {
    bool found = false;
    for (Entry& b : base.as_object())
      if (b.key == e.key) {
        b.value = e.value;
        found = true;
      }
    if (!found) base.as_object().push_back(e);
  }
  return base;
}

// A host giving `good` to every request except the one at position `k` (from 0), which gets
// `bad`. `kinds` lists the kinds the machine may ask.
inline Host failing_at(const std::vector<std::string>& kinds, const Answers& good, std::size_t k,
                       const JsVal& bad) {
  auto count = std::make_shared<std::size_t>(0);
  Host host;
  for (const std::string& kind : kinds) {
    JsVal answer = JsVal::ascii("ok");
    for (const auto& [name, value] : good)
      if (name == kind) {
        answer = value;
        break;
      }
    host.on(kind, [count, k, bad, answer](const JsVal&) { return (*count)++ == k ? bad : answer; });
  }
  return host;
}

// What a conversation gives when its k-th request is answered badly.
struct Failed {
  std::string kinds;  // every request, in order
  std::string end;
};

// Plays `machine` once per row, failing request k with `bad`; the rows cover the main path's
// requests in order, and `main_kinds` is that path (it must have as many requests as rows).
inline void fail_each(const char* machine, const JsVal& input, const std::vector<std::string>& kinds,
                      const Answers& good, const JsVal& bad, const std::string& main_kinds,
                      const std::vector<Failed>& rows) {
  Host clean = failing_at(kinds, good, kNoFailure, bad);
  Played main = play(machine, input, clean);
  ASSERT_EQ(main.kinds(), main_kinds);
  ASSERT_EQ(main.requests.size(), rows.size()) << "one row per request";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("request " + std::to_string(k) + " answered " + show(bad));
    Host host = failing_at(kinds, good, k, bad);
    Played p = play(machine, input, host);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.kinds(), rows[k].kinds);
    EXPECT_EQ(show(p.end), rows[k].end);
  }
}

// The rows with some replaced: for an answer that fails fewer requests, or fails them otherwise.
inline std::vector<Failed> patched(std::vector<Failed> rows,
                                   const std::vector<std::pair<std::size_t, Failed>>& changes) {
  for (const auto& [k, row] : changes) rows.at(k) = row;
  return rows;
}

// The three bad answers every table is played with: the host's failure marker, no answer at
// all, and an answer of the wrong shape.
inline JsVal error_answer() { return JsVal::ascii("error"); }
inline JsVal wrong_shape() { return J(R"({"ok":true})"); }

}  // namespace morvid::testing
