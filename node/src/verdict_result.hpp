// The result object of a package or import comparison that ran, from its Verdict:
//   agree   { ns, ok: true, match: true }
//   differ  { ns, ok: true, match: false, cat: code }
//   skip    { ns, ok: false, skip: code }
#pragma once

#include "compare_task.hpp"
#include "morvid/rules/compare.hpp"

namespace morvid::bridge {

ResultFields verdict_result(const Verdict& verdict);

}  // namespace morvid::bridge
