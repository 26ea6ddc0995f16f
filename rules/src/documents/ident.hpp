// File names, identifiers, kept-copy labels and the names sync services give conflicting copies.
//
// Every operation accepts any value, as the host's JavaScript does. Where that JavaScript would
// coerce a value silently the result is stated; where it would throw or coerce in a way these
// routines do not reproduce, they refuse ("js-throws", "coerced"), and the caller reports a skip.
#pragma once

#include <optional>
#include <string_view>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Identifiers of documents, lineages, versions and archives are safe tokens of at most this many
// units.
inline constexpr double kIdMaxLen = 64;
inline constexpr double kFileStemMaxLen = 200;
inline constexpr double kFilenameMaxLen = 50;

// LF, CR, U+2028, U+2029.
bool is_line_terminator(char16_t u) noexcept;

// A String of 1 or more units, not longer than `max_len` (no limit when absent; a NaN limit
// admits nothing), made of ASCII letters, digits, "-", "." and "_", without "..", not ending in
// "." and not a reserved Windows device name (con, prn, aux, nul, com0-9, lpt0-9, alone or
// before ".", in any ASCII case).
bool is_safe_token(const JsVal& v, std::optional<double> max_len);
// is_safe_token with the identifier limit of 64 units.
bool is_valid_id(const JsVal& v);

// A String of 1 or more units that is not ".", has no ".." and neither "/" nor "\". The platform
// flag does not change the answer.
bool is_safe_segment(const JsVal& v, bool win32);

// Whether a String can name a file: 1 to `max_len` units; plain ASCII stems only need to avoid
// "." and ".."; any other stem must also avoid separators, a leading ".", a trailing space or
// ".", control characters and the characters " * : < > ? |.
bool is_safe_file_stem(const JsVal& v, bool win32, double max_len = kFileStemMaxLen);

// Lower-cases the text, keeps a-z, 0-9 and ".", drops separators, reserved punctuation and
// control characters, turns everything else into one "_" per run, trims "_" and cuts the result
// as JavaScript's slice(0, max_len) does.
Units sanitize_filename(UnitsView text, double max_len = kFilenameMaxLen);

// The file stem for a title: sanitize_filename with 50 units, "untitled" when that is empty.
// Undefined, Null, false, 0 and NaN are the empty title; any other non-String refuses with
// "js-throws".
Result<Units> derive_stem(const JsVal& v);

// A computer name cleaned for display: ".local" removed, only letters, marks, numbers (Unicode),
// space, "-", "." and "_" kept, white space collapsed and trimmed, at most 40 units. None for an
// empty result or a falsy non-String; "coerced" for any other non-String.
Result<std::optional<Units>> computer_label(const JsVal& v);

// "Copy from <name>" for a non-empty String, "Copy" for the empty String and falsy values;
// "coerced" for any other value.
Result<Units> kept_copy_label(const JsVal& v);

// { of, from, at }: `of` when it is an identifier, `from` through computer_label, `at` when it
// is a String; Null where not. A refusal of computer_label is the result.
Result<JsVal> kept_copy_marker(const JsVal& of, const JsVal& from, const JsVal& now_iso);

enum class ConflictProvider { Proton, Dropbox, OneDrive, Numbered };
std::string_view provider_name(ConflictProvider p) noexcept;

// A recognised conflicting copy: the stem without the decoration, the form that matched and the
// computer name that the decoration holds, if any.
struct Conflict {
  Units base;
  ConflictProvider provider;
  std::optional<Units> machine;
};

// Recognises the conflict decoration of a file stem (the extension already removed). Forms are
// tried in the order proton, dropbox, onedrive, numbered; within a form the shortest base that
// lets the rest match wins. Anything but a non-empty String is no conflict.
std::optional<Conflict> parse_conflict_name(const JsVal& v);
// { base, provider, machine } with machine Null when absent.
JsVal conflict_value(const Conflict& c);

// "Copy from <machine>" for a conflict copy that names its machine, else "Copy".
Units copy_label(const JsVal& v);

// General category L, M or N of the runtime's Unicode data (825 ranges).
bool is_letter_mark_number(char32_t cp) noexcept;

}  // namespace morvid
