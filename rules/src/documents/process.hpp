// Process files (".mdproc"): a titled list of steps, each a reference to an SOP or a text step,
// with an introduction, a department and an editing history.
//
// Reading gives the normalised view the host shows and the text to store back. Keys and step
// kinds this reader does not know never reach the view but survive writing unchanged; a file
// from a newer schema is only rewritten where that changes nothing it stores; a file beyond the
// limits below is read as far as they allow and marked read-only, never written back truncated.
#pragma once

#include <cstddef>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

inline constexpr std::size_t kProcessMaxSteps = 5000;
inline constexpr std::size_t kProcessMaxHistory = 20000;
inline constexpr std::size_t kProcessMaxFields = 1000;
// The newest schema this reader writes; a greater version marks the document as newer.
inline constexpr double kProcessSchema = 3;

// A String ending in ".mdproc" (case-sensitive).
bool is_process_file(const JsVal& v);

// The version of a schema text "morvid.process/" + 1 to 6 ASCII digits; NaN for anything else.
double schema_version(const JsVal& v);

// Reads a process document text.
//   { threw: true }                    not JSON, trailing text, not an object, a foreign or
//                                      missing "schema", or an "id" that is no identifier;
//   { threw: false, value, written }   the view, and the text to store (pretty JSON and a line
//                                      feed) or { code: "PROCESS_READ_ONLY" };
//   skip "json-too-large" / "json-too-deep" beyond the JSON reader's limits.
Result<JsVal> parse_process(UnitsView text);

}  // namespace morvid
