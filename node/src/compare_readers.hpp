// Argument readers of the comparison exports that take package and document inputs: the kind,
// byte buffers, the platform, texts, arrays and the host's failure object.
//
// Each reader runs on the JavaScript thread and copies what it reads out of the JavaScript heap.
// A bad argument does not throw: the reader records error "bad-args" (or "too-large") on the
// ArgReader and returns an empty value, and once a refusal is recorded every reader returns at
// once without reading anything. A getter or proxy trap that throws while a value is read is a
// bad argument: its exception is cleared. Only the kind reader throws (a TypeError).
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "compare_task.hpp"
#include "morvid/rules/compare.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::bridge {

// Bytes of one buffer argument.
inline constexpr std::size_t kMaxBufferBytes = 536870912;

// Argument 0, the kind: a TypeError ("not enough arguments", or `what`) unless it is a string.
// Returns its position in `kinds`, or records "bad-args" and returns -1 for any other text.
int read_kind(ArgReader& args, std::initializer_list<std::string_view> kinds, const char* what);

// A Buffer (the host's buffer test, so any view of bytes) of at most `max` bytes: the bytes it
// views, from its byte offset, copied. "bad-args" for anything else, error "too-large" when
// longer (before anything is copied).
std::vector<std::uint8_t> read_bytes(ArgReader& args, napi_value v,
                                     std::size_t max = kMaxBufferBytes);

// The byte length of `v` when it is a Buffer; nothing (and no refusal) otherwise.
std::optional<std::size_t> buffer_length(napi_env env, napi_value v);

// "posix" (false) or "win32" (true, the Windows rules); "bad-args" for any other value.
bool read_platform(ArgReader& args, napi_value v);

// A string's UTF-16 units, unchanged (unpaired surrogates included); "bad-args" otherwise.
Units read_text(ArgReader& args, napi_value v);

// A Number's value; "bad-args" otherwise.
double read_number(ArgReader& args, napi_value v);

// Calls `each(element, index)` for every element of the Array `v`, in order, each inside its own
// handle scope; stops when `each` returns false. "bad-args" when `v` is not an Array or an
// element read throws. `max`, when given, is the most elements accepted: more is error
// "too-large" before any is read. Returns false when a refusal is recorded.
bool for_each_element(ArgReader& args, napi_value v,
                      const std::function<bool(napi_value, std::uint32_t)>& each,
                      std::optional<std::uint32_t> max = std::nullopt);

// The Array `v` holding exactly `n` Strings: their units, or "bad-args" and an empty list.
std::vector<Units> read_strings(ArgReader& args, napi_value v, std::uint32_t n);

// The Array `v` holding exactly `n` elements: their values, or "bad-args" and an empty list.
std::vector<napi_value> read_tuple(ArgReader& args, napi_value v, std::uint32_t n);

// Property `key` of the object `v`; "bad-args" (and an empty handle) when reading it throws.
napi_value read_prop(ArgReader& args, napi_value v, const char* key);

// The host's own run failed: an Object (not an Array, not a Buffer) whose "err" is a String.
// Nothing when `v` is any other value (the caller reads its result shape), or when a refusal
// is recorded ("bad-args" when reading "err" throws).
std::optional<HostFailed> read_host_failed(ArgReader& args, napi_value v);

// True when `v` is an Object that is neither an Array nor a Buffer (no refusal either way).
bool is_plain_object(napi_env env, napi_value v);

}  // namespace morvid::bridge
