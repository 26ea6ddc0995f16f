// Change texts: step reading, alignment, change sets, sentences, anchor text, display numbers.
#include "saving/changelog.hpp"
#include "morvid/rules/codes.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "value/js.hpp"

namespace morvid {

namespace {

// Marks "no partner" in the match arrays and "no group" in the replacement search.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Limits in units for orig_text: the tidied instruction is cut to 600 and the notes to 400.
constexpr std::size_t kShownInstruction = 600;
constexpr std::size_t kShownNotes = 400;
// With five or more edited steps, step_clauses gives a count instead of listing the step numbers.
constexpr std::size_t kMaxListedEdits = 4;

// Whitespace collapsed and trimmed.
Units tidy(UnitsView s) {
  Units c = collapse_ws(s);
  return Units(trim(c));
}

// "1", "1 and 2", "1, 2 and 4".
Units number_list(const std::vector<double>& nums) {
  // A separator goes before every item but the first: ", " in between and " and " before the last.
  // So {1, 2, 4} gives "1, 2 and 4", and an empty list gives empty text.
  Units out;
  for (std::size_t i = 0; i < nums.size(); ++i) {
    if (i > 0) append_ascii(out, i + 1 == nums.size() ? " and " : ", ");
    append_ascii(out, num_to_string(nums[i]));
  }
  return out;
}

Units clause(std::string_view before, std::string_view value, std::string_view after = {}) {
  Units out;
  append_ascii(out, before);
  append_ascii(out, value);
  append_ascii(out, after);
  return out;
}

std::string count_text(std::size_t n) {
  return std::to_string(n);
}

// Stable order of the indices by the steps' numbers.
std::vector<std::size_t> by_number(std::vector<std::size_t> idx, const std::vector<NormStep>& s) {
  // Steps with equal numbers keep the order their indices came in, which the diff builds by
  // ascending position.
  std::stable_sort(idx.begin(), idx.end(),
                   [&](std::size_t x, std::size_t y) { return s[x].number < s[y].number; });
  return idx;
}

bool blank(UnitsView s) {
  return trim(s).empty();
}

}  // namespace

namespace {

bool ascii_ws(char16_t u) {
  return u == u' ' || (u >= 0x09 && u <= 0x0D);
}
bool ws(char16_t u) {
  return u < 0x80 ? ascii_ws(u) : is_ws(u);
}

// ins, LF, notes, LF, caption with white space runs collapsed to one space, trimmed and
// lower-cased, in one pass for the common ASCII texts.
Units comparison_text(const Step& s) {
  // The output never outgrows this size. Each input unit yields at most one unit, spaces only
  // stand in for white space that was consumed, and the two part boundaries add at most two more.
  Units out(s.ins.size() + s.notes.size() + s.cap.size() + 2, u'\0');
  char16_t* const begin = out.data();
  char16_t* o = begin;
  bool space = false;
  bool ascii = true;
  for (const Units* part : {&s.ins, &s.notes, &s.cap}) {
    // A part boundary sets one pending space, but only once something has been written, so empty
    // parts add nothing. The pending space is written only before a later visible unit, which
    // trims the end.
    if (part != &s.ins) space = o != begin;  // the line feed between parts
    const char16_t* p = part->data();
    const char16_t* const end = p + part->size();
    while (p < end) {
      char16_t u = *p;
      // The unsigned compare u - 'A' < 26 picks exactly A to Z, and adding 32 turns those into a
      // to z.
      if (u > 0x20 && u < 0x80) {  // a run of visible ASCII, the bulk of every text
        if (space) *o++ = u' ';
        space = false;
        do {
          *o++ = static_cast<unsigned>(u - u'A') < 26u ? static_cast<char16_t>(u + 32) : u;
        } while (++p < end && (u = *p) > 0x20 && u < 0x80);
        continue;
      }
      ++p;
      // White space before any output sets no pending space, which trims the start; a run of any
      // length leaves only one pending space.
      if (ws(u)) {
        space = o != begin;
        continue;
      }
      if (space) *o++ = u' ';
      space = false;
      // A single unit at or above 0x80 sends the whole text through to_lower; ASCII text has
      // already been lowered by the fast loop.
      if (u >= 0x80) ascii = false;
      *o++ = u;
    }
  }
  out.resize(static_cast<std::size_t>(o - begin));
  return ascii ? out : to_lower(out);
}

}  // namespace

// A step that does not count keeps an empty text, an empty id and its positional number, so it can
// only pair by text with other empty texts.
NormStep norm(const Step& s, std::size_t pos) {
  NormStep n;
  n.pos = pos;
  n.number = static_cast<double>(pos) + 1;
  if (!s.counts) return n;
  n.text = comparison_text(s);
  n.id = s.id;
  // An explicit number replaces the positional one only when it is finite; otherwise the step
  // keeps pos + 1, for example 3 for the third step.
  if (s.num && std::isfinite(*s.num)) n.number = *s.num;
  return n;
}

StepDiff diff_steps(const std::vector<Step>& a, const std::vector<Step>& b) {
  StepDiff d;
  d.olds.reserve(a.size());
  d.news.reserve(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) d.olds.push_back(norm(a[i], i));
  for (std::size_t j = 0; j < b.size(); ++j) d.news.push_back(norm(b[j], j));

  std::vector<std::size_t> match_of_old(a.size(), kNone);
  std::vector<std::size_t> match_of_new(b.size(), kNone);

  // 1. By id: the first occurrence of each id in B.
  std::unordered_map<UnitsView, std::size_t> first_new;
  first_new.reserve(b.size());
  for (const NormStep& n : d.news)
    if (!n.id.empty()) first_new.emplace(n.id, n.pos);
  for (const NormStep& o : d.olds) {
    if (o.id.empty()) continue;
    auto it = first_new.find(o.id);
    // When an earlier old step has already taken that new step, this old step falls through to the
    // text pass.
    if (it == first_new.end() || match_of_new[it->second] != kNone) continue;
    match_of_old[o.pos] = it->second;
    match_of_new[it->second] = o.pos;
    ++d.matched;
    // Only id matches can be edits, since a text match has equal text by construction.
    if (o.text != d.news[it->second].text) d.edited.emplace_back(o.pos, it->second);
  }

  // 2. By text: each unmatched old step takes the first unmatched new step with its text.
  struct Queue {
    std::vector<std::size_t> items;
    std::size_t next = 0;
  };
  // The keys view the texts in d.news, which outlive the map. Each queue lists unmatched new steps
  // in new order, and next consumes them front to back, so two old "wash" steps take the first and
  // second new "wash" in turn.
  std::unordered_map<UnitsView, Queue> by_text;
  for (const NormStep& n : d.news)
    if (match_of_new[n.pos] == kNone) by_text[n.text].items.push_back(n.pos);
  for (const NormStep& o : d.olds) {
    if (match_of_old[o.pos] != kNone) continue;
    auto it = by_text.find(o.text);
    if (it == by_text.end() || it->second.next == it->second.items.size()) continue;
    const std::size_t j = it->second.items[it->second.next++];
    match_of_old[o.pos] = j;
    match_of_new[j] = o.pos;
    ++d.matched;
  }

  // 3. Leftovers.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (match_of_old[i] == kNone) d.removed.push_back(i);
  for (std::size_t j = 0; j < b.size(); ++j)
    if (match_of_new[j] == kNone) d.added.push_back(j);

  // 5. Reordered: in new order, some old position falls below the one before it.
  std::size_t prev = kNone;
  // Matched new steps are scanned in new order, and old positions 0, 2, 1 set reordered when 1 is
  // reached. Unmatched steps are skipped, and the scan stops at the first descent.
  for (std::size_t j = 0; j < b.size() && !d.reordered; ++j) {
    const std::size_t i = match_of_new[j];
    if (i == kNone) continue;
    if (prev != kNone && i < prev) d.reordered = true;
    prev = i;
  }
  return d;
}

ChangeSet build_change_set(const StepDiff& d) {
  ChangeSet c;
  c.edited = d.edited;
  c.total = d.news.size();
  c.reordered = d.reordered;
  // Both lists are sorted by step number, so the groups and the search below see ascending values.
  const std::vector<std::size_t> removed = by_number(d.removed, d.olds);
  const std::vector<std::size_t> added = by_number(d.added, d.news);

  // Groups of equal numbers among the sorted added steps; within a group the untaken steps are
  // always a suffix, so a cursor per group tells the first untaken one.
  std::vector<double> value;        // per group
  std::vector<std::size_t> cursor;  // per group: next untaken position in `added`
  std::vector<std::size_t> end;     // per group: one past its last position
  // For example, added numbers 2, 2, 5 give value {2, 5}, cursor {0, 2} and end {2, 3}.
  for (std::size_t k = 0; k < added.size(); ++k) {
    const double x = d.news[added[k]].number;
    if (value.empty() || value.back() != x) {
      value.push_back(x);
      cursor.push_back(k);
      end.push_back(k);
    }
    end.back() = k + 1;
  }
  std::set<std::size_t> open;  // groups with an untaken step
  for (std::size_t g = 0; g < value.size(); ++g) open.insert(open.end(), g);
  std::vector<bool> taken(added.size(), false);

  for (std::size_t r : removed) {
    const double x = d.olds[r].number;
    // The closest untaken number; on a tie, the earliest in sorted order. Below x the distance
    // x - v shrinks as v grows, so the earliest group at the predecessor's distance is found by
    // a binary search over all groups, then the first open group from there.
    const std::size_t first_ge =
        static_cast<std::size_t>(std::lower_bound(value.begin(), value.end(), x) - value.begin());
    // first_ge is the first group at or above x, succ is the first open group from there, and the
    // entry before succ, if there is one, is the nearest open group below x.
    auto succ = open.lower_bound(first_ge);
    std::size_t best = kNone;
    double best_d = std::numeric_limits<double>::infinity();
    if (succ != open.begin()) {
      const std::size_t pred = *std::prev(succ);
      const double dp = x - value[pred];
      // lo is the first group that is no farther below x than pred; the first open group from lo
      // becomes the lower candidate.
      const auto lo =
          std::partition_point(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(pred),
                               [&](double v) { return x - v > dp; });
      const std::size_t earliest = *open.lower_bound(static_cast<std::size_t>(lo - value.begin()));
      if (dp < best_d) {
        best = earliest;
        best_d = dp;
      }
    }
    if (succ != open.end()) {
      const double ds = value[*succ] - x;
      // The strict compare keeps the lower candidate on a tie: removed step 3 with added groups 2
      // and 4 pairs with 2.
      if (ds < best_d) {
        best = *succ;
        best_d = ds;
      }
    }
    // A pair forms only at a distance of 1 or less. If removed step 3 has 5 as its nearest added
    // number, the step stays removed.
    if (best == kNone || !(best_d <= 1)) {
      c.removed.push_back(r);
      continue;
    }
    // The group's next untaken step is taken, and the group leaves the open set once its cursor
    // reaches its end.
    const std::size_t k = cursor[best]++;
    taken[k] = true;
    if (cursor[best] == end[best]) open.erase(best);
    c.replaced.emplace_back(r, added[k]);
  }
  // Added steps not taken as replacements stay added, in number order.
  for (std::size_t k = 0; k < added.size(); ++k)
    if (!taken[k]) c.added.push_back(added[k]);
  return c;
}

std::vector<Units> step_clauses(const StepDiff& d, const ChangeSet& c) {
  std::vector<Units> out;
  // Clauses come in a fixed order: replaced, edited, added, removed, reordered. A single
  // replacement whose number equals the new step count is "the last step", for example a replaced
  // step 5 among 5 new steps.
  if (c.replaced.size() == 1) {
    const double n = d.news[c.replaced[0].second].number;
    if (c.total != 0 && n == static_cast<double>(c.total))
      out.push_back(clause("replaced the last step", ""));
    else
      out.push_back(clause("replaced step ", num_to_string(n)));
  } else if (c.replaced.size() > 1) {
    out.push_back(clause("replaced ", count_text(c.replaced.size()), " steps"));
  }
  if (c.edited.size() > kMaxListedEdits) {
    out.push_back(clause("edited ", count_text(c.edited.size()), " steps"));
  } else if (!c.edited.empty()) {
    std::vector<double> nums;
    for (const auto& [o, n] : c.edited) {
      const double x = d.news[n].number;
      // Edited steps are named by their new numbers, without duplicates and sorted, so edits at 3,
      // 1, 3 read "edited step 1 and 3".
      if (std::find(nums.begin(), nums.end(), x) == nums.end()) nums.push_back(x);
    }
    std::stable_sort(nums.begin(), nums.end());
    Units t;
    append_ascii(t, "edited step ");
    t += number_list(nums);
    out.push_back(std::move(t));
  }
  if (c.added.size() == 1)
    out.push_back(clause("added a step (step ", num_to_string(d.news[c.added[0]].number), ")"));
  else if (c.added.size() > 1)
    out.push_back(clause("added ", count_text(c.added.size()), " steps"));
  // A single removal is reported without its number, unlike a single addition.
  if (c.removed.size() == 1)
    out.push_back(clause("removed 1 step", ""));
  else if (c.removed.size() > 1)
    out.push_back(clause("removed ", count_text(c.removed.size()), " steps"));
  if (c.reordered) out.push_back(clause("reordered the steps", ""));
  return out;
}

// Clauses are joined with "; ", an ASCII lower-case first letter is capitalised and a period ends
// the text. {"replaced step 2", "reordered the steps"} gives "Replaced step 2; reordered the
// steps.", and no clauses give the fallback as it is.
Units sentence(const std::vector<Units>& clauses, std::string_view fallback) {
  if (clauses.empty()) return ascii_units(fallback);
  Units out;
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (i > 0) append_ascii(out, "; ");
    out += clauses[i];
  }
  if (!out.empty() && out[0] >= u'a' && out[0] <= u'z') out[0] = static_cast<char16_t>(out[0] - 32);
  out.push_back(u'.');
  return out;
}

Units build_revision_change_text(const std::vector<Step>& a, const std::vector<Step>& b) {
  const StepDiff d = diff_steps(a, b);
  return sentence(step_clauses(d, build_change_set(d)), "Revised the document.");
}

namespace {

// Only a non-blank new text can count, so a cleared title or overview is no change. Both sides are
// compared trimmed, with an absent old text read as empty, so " A " against "A" is unchanged.
bool text_changed(const std::optional<Units>& old_text, const std::optional<Units>& new_text) {
  if (!new_text) return false;
  const UnitsView n = trim(*new_text);
  if (n.empty()) return false;
  const UnitsView o = old_text ? trim(*old_text) : UnitsView();
  return n != o;
}

}  // namespace

// A key whose value is not a String reads as absent.
TitleOpts title_opts(const JsVal& o) {
  auto text = [&](std::string_view key) -> std::optional<Units> {
    if (const Units* s = get(o, key).if_string()) return *s;
    return std::nullopt;
  };
  return TitleOpts{text("oldTitle"), text("newTitle"), text("oldOverview"), text("newOverview")};
}

bool title_changed(const TitleOpts& o) {
  return text_changed(o.old_title, o.new_title);
}
bool overview_changed(const TitleOpts& o) {
  return text_changed(o.old_overview, o.new_overview);
}

namespace {

// The title clause comes first, the overview clause last and the step clauses between them; no
// change at all gives "Updated the document.".
Units describe_diff(const StepDiff& d, const TitleOpts& o) {
  std::vector<Units> clauses;
  if (title_changed(o)) clauses.push_back(ascii_units("renamed the document"));
  for (Units& c : step_clauses(d, build_change_set(d))) clauses.push_back(std::move(c));
  if (overview_changed(o)) clauses.push_back(ascii_units("updated the overview"));
  return sentence(clauses, "Updated the document.");
}

}  // namespace

Units describe(const std::vector<Step>& a, const std::vector<Step>& b, const TitleOpts& o) {
  return describe_diff(diff_steps(a, b), o);
}

JsVal generate_structural_changelog(const std::vector<Step>& a, const std::vector<Step>& b,
                                    const TitleOpts& o) {
  const StepDiff d = diff_steps(a, b);
  auto count = [](std::size_t n) { return JsVal::number(static_cast<double>(n)); };
  // "added" and "deleted" are the diff's leftovers before replacement pairing, so a replaced step
  // counts once in each. "unchanged" is the matched steps minus the edited ones.
  JsVal stats = obj({
      {"added", count(d.added.size())},
      {"edited", count(d.edited.size())},
      {"deleted", count(d.removed.size())},
      {"reordered", JsVal::boolean(d.reordered)},
      {"unchanged", count(d.matched - d.edited.size())},
      {"oldCount", count(d.olds.size())},
      {"newCount", count(d.news.size())},
      {"titleChanged", JsVal::boolean(title_changed(o))},
      {"overviewChanged", JsVal::boolean(overview_changed(o))},
  });
  return obj({{"change", JsVal::string(describe_diff(d, o))}, {"stats", std::move(stats)}});
}

Units orig_text(const std::vector<Step>& steps, std::size_t pos) {
  // A position past the list gives empty text. Otherwise the notes, when they are still non-empty
  // after tidying and cutting, follow as " (note: ...)".
  if (pos >= steps.size()) return {};
  Units ins = tidy(steps[pos].ins_shown);
  if (ins.size() > kShownInstruction) ins.resize(kShownInstruction);
  Units notes = tidy(steps[pos].notes_shown);
  if (notes.size() > kShownNotes) notes.resize(kShownNotes);
  if (notes.empty()) return ins;
  append_ascii(ins, " (note: ");
  ins += notes;
  ins.push_back(u')');
  return ins;
}

// Blocks come in the order replaced, edited, added, removed, and pairs are labelled with the new
// number. Identical lists give empty text, and a pure reorder gives the fixed sentence.
Units render_change_anchor_text(const std::vector<Step>& a, const std::vector<Step>& b) {
  const StepDiff d = diff_steps(a, b);
  const ChangeSet c = build_change_set(d);
  std::vector<Units> blocks;
  auto pair_block = [&](std::string_view label, std::size_t o, std::size_t n) {
    Units t = clause(label, num_to_string(d.news[n].number), ":\n  OLD: ");
    t += orig_text(a, d.olds[o].pos);
    append_ascii(t, "\n  NEW: ");
    t += orig_text(b, d.news[n].pos);
    blocks.push_back(std::move(t));
  };
  for (const auto& [o, n] : c.replaced) pair_block("REPLACED step ", o, n);
  for (const auto& [o, n] : c.edited) pair_block("EDITED step ", o, n);
  for (std::size_t n : c.added) {
    Units t = clause("ADDED step ", num_to_string(d.news[n].number), ": ");
    t += orig_text(b, d.news[n].pos);
    blocks.push_back(std::move(t));
  }
  for (std::size_t o : c.removed) {
    Units t = clause("REMOVED step ", num_to_string(d.olds[o].number), ": ");
    t += orig_text(a, d.olds[o].pos);
    blocks.push_back(std::move(t));
  }
  if (blocks.empty() && c.reordered) return ascii_units("REORDERED the steps (no text changes).");
  Units out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out.push_back(u'\n');
    out += blocks[i];
  }
  return out;
}

bool step_has_real_content(const Step& s) {
  // An image alone is real content; a step that does not count never has any.
  return s.counts && (!blank(s.ins) || !blank(s.notes) || !blank(s.cap) || s.img);
}

bool has_diverged_from_parent(const std::vector<Step>& parent, const std::vector<Step>& steps) {
  // A list with no real content is never diverged, whatever the parent holds. A change in numbers
  // alone, without an addition, removal, edit or reorder, does not count.
  if (std::none_of(steps.begin(), steps.end(), step_has_real_content)) return false;
  const StepDiff d = diff_steps(parent, steps);
  return !d.added.empty() || !d.removed.empty() || !d.edited.empty() || d.reordered;
}

MajorMinor parse_major_minor(UnitsView t) {
  // Leading white space is skipped, then digits, a dot and more digits are required, and anything
  // after them is ignored. "2.3rc" gives {2, 3}, while "v2.3", "2." and ".3" give the default
  // value.
  auto digit = [](char16_t u) { return u >= u'0' && u <= u'9'; };
  std::size_t i = 0;
  while (i < t.size() && is_ws(t[i])) ++i;
  const std::size_t major_at = i;
  while (i < t.size() && digit(t[i])) ++i;
  const std::size_t major_end = i;
  if (major_end == major_at || i >= t.size() || t[i] != u'.') return {};
  const std::size_t minor_at = ++i;
  while (i < t.size() && digit(t[i])) ++i;
  if (i == minor_at) return {};
  return {parse_int_digits(t.substr(major_at, major_end - major_at)),
          parse_int_digits(t.substr(minor_at, i - minor_at))};
}

// A replacement bumps the major number and resets the minor, so "1.4" becomes "2.0"; otherwise
// only the minor goes up, so "1.4" becomes "1.5".
Units bump_version_text(UnitsView current, bool replacement) {
  const MajorMinor v = parse_major_minor(current);
  if (replacement) return clause("", num_to_string(v.major + 1), ".0");
  return clause(num_to_string(v.major), ".", num_to_string(v.minor + 1));
}

// Numbers and Bools are bumped from their text form, so 1.4 is read as "1.4", while Undefined and
// Null are bumped from empty text. Only the exact String "replacement" selects a major bump.
Result<Units> bump_version(const JsVal& current, const JsVal& kind) {
  Units text;
  switch (current.tag()) {
    case Tag::String:
      text = current.as_string();
      break;
    case Tag::Number:
      text = num_to_units(current.as_number());
      break;
    case Tag::Bool:
      text = ascii_units(current.as_bool() ? "true" : "false");
      break;
    case Tag::Undefined:
    case Tag::Null:
      break;
    case Tag::Array:
    case Tag::Object:
      return Refusal::skip(code::version_object);
  }
  return bump_version_text(text, is_string_eq(kind, "replacement"));
}

}  // namespace morvid
