// Library creation: establishing a library's identity record once, even when two devices try at
// the same moment and the file synchronisation delivers one's record to the other mid-way.
//
// The machine reads the identity; when there is none it mints one from the host's random bits
// and clock, writes it to a temporary file, places it with an exclusive link (a rename where
// links are unsupported) and reads the identity back to learn whose record won. Every fact comes
// from the host's answers, so a trace always gives the same identity.
#pragma once

#include <optional>
#include <string>

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// The machine behind "createLibraryNext" / "createLibraryReplay". The input is not read. Ends:
// {end: "existing" | "created", id, createdAt}, {end: "lost", id, createdAt, ours} and
// {end: "not-established", state[, ours]}. Answers of the wrong shape diverge.
JsVal create_library(const JsVal& input, Io& io);

// A 36-character version-4 UUID text (hexadecimal digits in either case).
bool is_library_id(UnitsView s) noexcept;
// The library id minted from 32 hexadecimal digits (either case); empty for any other text.
std::optional<std::string> mint_library_id(UnitsView hex);
// Date.prototype.toISOString of the instant `ms` milliseconds after 1970-01-01T00:00:00Z,
// truncated toward zero; `ms` must be finite with magnitude at most 8.64e15.
std::string iso_time(double ms);

}  // namespace morvid
