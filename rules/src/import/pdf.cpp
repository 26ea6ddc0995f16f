/*
 * Replays the host's PDF import trace against the import rules and rebuilds the element list from
 * it. replay walks the pages in order: page_text turns each page's text items into one text
 * element, and the read and cache flags of each image operation are checked. encoded recomputes
 * encode_plan from an image's metadata and compares it with what the host recorded, so the trace
 * is refused if the host encoded where the rules plan nothing, skipped an encoding the rules plan,
 * or scaled to other dimensions. The accepted-image count and byte total run across all pages, and
 * the first broken rule ends the replay with its code.
 */
#include "import/pdf.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "formats/fail.hpp"
#include "import/enriched.hpp"
#include "morvid/rules/codes.hpp"
#include "value/js.hpp"

namespace morvid::import {

namespace {

constexpr double kMaxSafe = 9007199254740991.0;  // 2^53 - 1

// Set when true or the Number 1.
bool flag(const JsVal& v) {
  if (is_true(v)) return true;
  const double* n = v.if_number();
  return n && *n == 1;
}

bool whole(double x) {
  return std::isfinite(x) && std::trunc(x) == x;
}

bool present(const JsVal& object, std::string_view key) {
  return !get(object, key).is_undefined();
}

// The document is at the caps: no more images are read.
bool at_caps(std::int64_t count, std::int64_t total) {
  // A total above the budget minus one means the budget has been reached exactly, so images
  // summing to exactly 96 MiB put the document at the caps even though the last one fitted.
  return count >= kPdfMaxImages || total > kPdfAllImageBytes - 1;
}

}  // namespace

std::optional<Plan> encode_plan(const JsVal& m) {
  // Metadata without truthy pixel data "d" is never planned, so its image must not have been
  // encoded.
  if (!m.is_object() || !truthy(get(m, "d"))) return std::nullopt;
  const double* wp = get(m, "w").if_number();
  const double* hp = get(m, "h").if_number();
  if (!wp || !hp) return std::nullopt;
  const double w = *wp, h = *hp;
  for (double side : {w, h})
    if (!whole(side) || side <= 0 || side > kMaxSafe || side > kPdfMaxSide) return std::nullopt;
  if (w * h > kPdfMaxPixels) return std::nullopt;
  const double* lp = get(m, "l").if_number();
  if (!lp) return std::nullopt;
  const double l = *lp;

  const JsVal& k = get(m, "k");
  double bytes_per_pixel;
  // Guesses bytes per pixel from data per pixel. For example, w=10, h=10 and l=350 give a ratio of
  // 3.5 and so 3. A ratio under 3 gives 1, and the length check below then still requires at least
  // one byte per pixel.
  auto estimate = [&] {
    const double ratio = l / (w * h);
    return ratio >= 4 ? 4.0 : ratio >= 3 ? 3.0 : 1.0;
  };
  // k 1, 2 and 3 mean 1, 3 and 4 bytes per pixel. A k of 0 or NaN uses the estimate, as does a k
  // that is neither a Number nor a String. Any other Number, or any String, refuses the plan.
  if (const double* kn = k.if_number()) {
    if (*kn == 1) bytes_per_pixel = 1;
    else if (*kn == 2) bytes_per_pixel = 3;
    else if (*kn == 3) bytes_per_pixel = 4;
    else if (*kn == 0 || std::isnan(*kn)) bytes_per_pixel = estimate();
    else bytes_per_pixel = 0;
  } else if (k.is_string()) {
    bytes_per_pixel = 0;
  } else {
    bytes_per_pixel = estimate();
  }
  // Too little data for the chosen kind refuses the plan: a 10 x 10 image of kind 3 needs an l of
  // at least 400.
  if (bytes_per_pixel == 0 || l < w * h * bytes_per_pixel) return std::nullopt;

  const double longer = std::max(w, h);
  // s is a whole divisor: 5000 x 3000 gives ceil(5000/2200) = 3 and a plan of 1666 x 1000. A 9000
  // x 1 image keeps a height of 1 rather than 0.
  const double s = longer <= kPdfLongestSide ? 1 : std::ceil(longer / kPdfLongestSide);
  return Plan{std::max(1.0, std::floor(w / s)), std::max(1.0, std::floor(h / s))};
}

Result<Encoded> encoded(const JsVal& m, const JsVal& e) {
  if (!e.is_array() && !e.is_object()) return fail(code::pdf_trace);
  const JsVal& d = get(e, "d");
  const Array* dims = d.if_array();
  // A well-formed size pair means the host encoded the image. That is allowed only when the rules
  // also plan an encoding, and only at exactly the planned size.
  if (dims && dims->size() == 2 && (*dims)[0].is_number() && (*dims)[1].is_number()) {
    const std::optional<Plan> plan = encode_plan(m);
    if (!plan) return fail(code::pdf_encode_attempted);
    // Truncated to an unsigned integer; negative (and NaN) become 0.
    auto to_unsigned = [](double x) { return std::isnan(x) || x < 0 ? 0.0 : std::trunc(x); };
    if (to_unsigned((*dims)[0].as_number()) != plan->width ||
        to_unsigned((*dims)[1].as_number()) != plan->height)
      return fail(code::pdf_scale);
    const double* n = get(e, "n").if_number();
    if (!n) return fail(code::pdf_trace);
    // An encoded size that is not a whole number in (0, 16 MiB] drops the image without refusing
    // the trace.
    if (*n > 0 && *n <= static_cast<double>(kPdfImageBytes) && whole(*n))
      return Encoded{true, static_cast<std::int64_t>(*n)};
    return Encoded{};
  }
  // A "d" that is present but not two Numbers is malformed. An absent "d" means the host did not
  // encode, which the rules allow only when they plan no encoding.
  if (present(e, "d")) return fail(code::pdf_trace);
  if (encode_plan(m)) return fail(code::pdf_encode_refused);
  return Encoded{};
}

Units page_text(const Array& items) {
  Units joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A separator goes before every item after the first, including non-String ones. So ["a", 5,
    // "b"] joins to "a  b" and collapses to "a b".
    if (i) joined.push_back(u' ');
    if (const Units* s = items[i].if_string()) joined += *s;
  }
  return Units(trim(collapse_ws(joined)));
}

Result<Pdf> replay(const JsVal& trace) {
  const Array* pages = get(trace, "pages").if_array();
  if (!trace.is_object() || !pages) return fail(code::pdf_trace);
  Pdf out;
  std::int64_t count = 0, total = 0;
  // Holds each shared image's first outcome by name, including dropped ones, so cache hits reuse
  // that decision.
  std::unordered_map<Units, Encoded> shared;

  for (const JsVal& page : *pages) {
    if (!page.is_array() && !page.is_object()) return fail(code::pdf_trace);
    const JsVal& got = get(page, "g");
    // Only an explicit false skips the page, its text and images alike.
    if (got.is_bool() && !got.as_bool()) continue;

    const JsVal& t = get(page, "t");
    if (const Array* items = t.if_array()) {
      Units text = page_text(*items);
      if (!text.empty()) out.elements.push_back(PdfElem{PdfElem::Kind::Text, std::move(text), 0, 0});
    } else if (!t.is_null()) {
      return fail(code::pdf_trace);
    }

    if (at_caps(count, total)) {
      // A page that starts at the caps raises skipped only to 1, however many such pages follow,
      // and its operations must not have been listed.
      out.skipped = std::max<std::int64_t>(out.skipped, 1);
      if (present(page, "o")) return fail(code::pdf_page_read_past_caps);
      continue;
    }
    const JsVal& o = get(page, "o");
    // Operations that could not be listed leave the page with no images and no skip count.
    if (o.is_string()) continue;
    const Array* ops = o.if_array();
    if (!ops) return fail(code::pdf_page_not_read);

    for (const JsVal& op : *ops) {
      // Each operation met after the caps counts as one skipped image and must not have been read.
      if (at_caps(count, total)) {
        ++out.skipped;
        if (flag(get(op, "p"))) return fail(code::pdf_image_read_past_caps);
        continue;
      }
      if (!flag(get(op, "p"))) return fail(code::pdf_image_not_read);
      Encoded result;
      if (flag(get(op, "x"))) {
        Result<Encoded> r = encoded(get(op, "m"), get(op, "e"));
        if (!r.ok()) return r.take_refusal();
        result = r.value();
      } else {
        const Units* name = get(op, "n").if_string();
        if (!name) return fail(code::pdf_trace);
        const auto known = shared.find(*name);
        if (known != shared.end()) {
          // A name seen before must be flagged as coming from the cache, and a new name must not
          // be.
          if (!flag(get(op, "c"))) return fail(code::pdf_shared_image_read_again);
          result = known->second;
        } else {
          if (flag(get(op, "c"))) return fail(code::pdf_image_reused_unread);
          Result<Encoded> r = encoded(get(op, "m"), get(op, "e"));
          if (!r.ok()) return r.take_refusal();
          result = r.value();
          shared.emplace(*name, result);
        }
      }
      // Images the rules drop are neither counted nor skipped.
      if (!result.kept) continue;
      // An image that would overflow the budget is skipped, but later smaller ones may still fit:
      // at 90 MiB an 8 MiB image is skipped and a following 4 MiB one is accepted.
      if (total + result.size <= kPdfAllImageBytes) {
        // count doubles as the ordinal, so ordinals run 1, 2, ... over accepted images only,
        // across pages.
        ++count;
        total += result.size;
        out.elements.push_back(
            PdfElem{PdfElem::Kind::Image, {}, static_cast<std::uint32_t>(count), result.size});
      } else {
        ++out.skipped;
      }
    }
  }
  return out;
}

Units enriched_text(const Pdf& pdf) {
  return import::enriched_text(pdf.elements);
}

}  // namespace morvid::import
