// The enriched text of an import: text lines with screenshot markers, one form for DOCX and PDF.
#pragma once

#include <string>

#include "morvid/rules/val.hpp"

namespace morvid::import {

// The elements in order, separated by one line feed: a text element gives its text, an image
// element a line feed, "[SCREENSHOT " + its ordinal in decimal + "]" and a line feed.
// `Elems` is a sequence of elements with `is_image()`, `text` and `ordinal`.
template <class Elems>
Units enriched_text(const Elems& elements) {
  Units out;
  bool first = true;
  for (const auto& e : elements) {
    if (!first) out.push_back(u'\n');
    first = false;
    if (e.is_image()) {
      out += u"\n[SCREENSHOT ";
      append_ascii(out, std::to_string(e.ordinal));
      out += u"]\n";
    } else {
      out += e.text;
    }
  }
  return out;
}

}  // namespace morvid::import
