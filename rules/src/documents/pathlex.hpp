// Lexical path arithmetic with the answers of the host runtime's path.posix and path.win32:
// resolving pieces against a given working directory, containment, and joining validated
// segments under a base. Nothing here touches a file system.
#pragma once

#include <optional>
#include <span>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// A path context: the working directory and which platform's path rules apply.
struct PathCtx {
  Units cwd;
  bool win32 = false;       // "platform" is exactly "win32"
  bool on_windows = false;  // "onWindows" when it is a Bool, else false
};
// error "bad-ctx" unless an Object whose "platform" and "cwd" are Strings.
Result<PathCtx> path_ctx(const JsVal& v);

// "/" in POSIX mode; "/" and "\" in Windows mode.
bool is_posix_sep(char16_t u) noexcept;
bool is_sep(char16_t u) noexcept;

// Collapses "." and ".." segments and repeated separators of a path without its root, joining
// the segments with `separator`. A ".." that would climb above the start is kept when
// `allow_above_root`, dropped otherwise.
Units normalize_string(UnitsView path, bool allow_above_root, char16_t separator,
                       bool (*is_separator)(char16_t) noexcept);

// path.posix.resolve (win32 false) or path.win32.resolve (win32 true) of the pieces, with `cwd`
// standing for the process's working directory and `on_windows` for whether the host runs on
// Windows. Refuses with skip "win32-drive-cwd" where Windows would need the working directory
// of a drive that only a drive-relative piece such as "C:notes" names.
Result<Units> resolve(bool win32, UnitsView cwd, std::span<const UnitsView> pieces,
                      bool on_windows);

// Whether `child` resolves to `parent` or to a path below it (textually, case-sensitive; nothing
// but the root itself is under a root). Refusals are those of resolve.
Result<bool> is_lexically_under(bool win32, UnitsView cwd, UnitsView child, UnitsView parent,
                                bool on_windows);

// The resolved base joined with `segments` (an Array of safe segments), when the result stays
// at or below the resolved base; none for any other `segments` value or an escaping result.
// Refusals are those of resolve.
Result<std::optional<Units>> safe_join_under(bool win32, UnitsView cwd, UnitsView base,
                                             const JsVal& segments, bool on_windows);

}  // namespace morvid
