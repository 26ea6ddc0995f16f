// Reading the host's compact step objects.
#include "saving/step.hpp"
#include "morvid/rules/codes.hpp"

#include <limits>
#include <type_traits>

namespace morvid {

namespace {

enum StepKey { kO, kId, kIns, kNot, kCap, kInsC, kNotC, kNum, kImg, kKeyCount };

// Which step key a property name is, kKeyCount for none.
int step_key(UnitsView k) {
  auto is = [&](std::u16string_view name) { return k == name; };
  switch (k.size()) {
    case 1:
      return is(u"o") ? kO : kKeyCount;
    case 2:
      return is(u"id") ? kId : kKeyCount;
    case 3:
      return is(u"ins")   ? kIns
             : is(u"not") ? kNot
             : is(u"cap") ? kCap
             : is(u"num") ? kNum
             : is(u"img") ? kImg
                          : kKeyCount;
    case 4:
      return is(u"insC") ? kInsC : is(u"notC") ? kNotC : kKeyCount;
    default:
      return kKeyCount;
  }
}

// The step keys in one pass over the entries; the first entry of a key wins, as a lookup would
// find it. `Src` is `const JsVal` (texts copied) or `JsVal` (texts moved out).
template <class Src>
Result<Step> read_step(Src& v) {
  auto* entries = v.if_object();
  if (!entries) return Refusal::error(code::bad_step);
  Step s;
  Units* texts[kKeyCount] = {nullptr,      &s.id,          &s.ins,  &s.notes, &s.cap,
                             &s.ins_shown, &s.notes_shown, nullptr, nullptr};
  bool seen[kKeyCount] = {};
  for (auto& e : *entries) {
    const int k = step_key(e.key);
    if (k == kKeyCount || seen[k]) continue;
    seen[k] = true;
    auto& val = e.value;
    switch (k) {
      case kO:
      case kImg:
        (k == kO ? s.counts : s.img) = is_true(val);
        break;
      case kNum:
        if (const double* d = val.if_number()) {
          s.num = *d;
        } else if (is_string_eq(val, "NaN")) {
          s.num = std::numeric_limits<double>::quiet_NaN();
        } else if (is_string_eq(val, "Infinity")) {
          s.num = std::numeric_limits<double>::infinity();
        } else if (is_string_eq(val, "-Infinity")) {
          s.num = -std::numeric_limits<double>::infinity();
        }
        break;
      default:
        if (val.is_string()) {
          if constexpr (std::is_const_v<Src>) {
            *texts[k] = val.as_string();
          } else {
            *texts[k] = std::move(val.as_string());
          }
        }
    }
  }
  return s;
}

}  // namespace

Result<Step> step_of(const JsVal& v) {
  return read_step(v);
}
Result<Step> step_of(JsVal&& v) {
  return read_step(v);
}

Result<std::vector<Step>> steps_of(JsVal v) {
  Array* list = v.if_array();
  if (!list) return Refusal::error(code::bad_steps);
  std::vector<Step> out;
  out.reserve(list->size());
  for (JsVal& e : *list) {
    MORVID_TRY_INTO(Step step, step_of(std::move(e)));
    out.push_back(std::move(step));
  }
  return out;
}

}  // namespace morvid
