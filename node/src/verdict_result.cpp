/*
 * Maps a Verdict onto result fields: each starts with ns(), then agree and differ set ok true with
 * match, and skip sets ok false with its code.
 */
#include "verdict_result.hpp"

namespace morvid::bridge {

ResultFields verdict_result(const Verdict& verdict) {
  ResultFields out;
  out.ns();
  switch (verdict.kind) {
    case Verdict::Kind::Agree:
      out.flag("ok", true).flag("match", true);
      break;
    case Verdict::Kind::Differ:
      out.flag("ok", true).flag("match", false).text("cat", verdict.code);
      break;
    case Verdict::Kind::Skip:
      out.flag("ok", false).text("skip", verdict.code);
      break;
  }
  return out;
}

}  // namespace morvid::bridge
