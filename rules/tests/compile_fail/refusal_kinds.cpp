// Compiled alone by the test `refusal-kinds-compile-fail` (cmake/CompileFails.cmake): as it is it
// must compile, and with MORVID_MISUSES defined the compiler must report an error on every line
// marked "misuse", since a refusal is made only from a table code of a kind its entry admits.
#include <string>

#include "morvid/rules/codes.hpp"
#include "morvid/rules/result.hpp"

namespace morvid {

// What must compile: each kind from its own codes, and a code of both kinds either way.
Refusal built_as_error() { return Refusal::error(code::bad_json); }
Refusal built_as_skip() { return Refusal::skip(code::json_too_deep); }
Refusal either_as_error() { return Refusal::error(code::xml_root); }
Refusal either_as_skip() { return Refusal::skip(code::too_large); }
Result<int> passed_on() { return Refusal::error(code::xml_depth).as_skip(); }

#if defined(MORVID_MISUSES)
Refusal skip_as_error() { return Refusal::error(code::json_too_deep); }  // misuse
Refusal error_as_skip() { return Refusal::skip(code::bad_json); }  // misuse
ErrorCode skip_code_as_error_code() { return code::date_range; }  // misuse
Refusal from_literal() { return Refusal::error("bad-json"); }  // misuse
Refusal from_string() { return Refusal::skip(std::string("json-too-deep")); }  // misuse
Refusal outside_table() { return Refusal::error(ErrorCode("made-up")); }  // misuse
#endif

}  // namespace morvid
