/*
 * Reads the comparison exports' arguments out of live JavaScript values on the calling thread,
 * copying texts and bytes into Units and vectors that the worker can own. Every reader checks
 * ArgReader::refusal() first and returns an empty value once one is recorded, and every failure
 * goes through ArgReader::refuse, so only the first refusal survives. The kind is the one argument
 * read through ArgReader::string, which throws; every other reader records error "bad-args" or
 * "too-large" and lets the caller go on reading. A Node-API status that is not napi_ok goes
 * through check, which throws Fault instead of refusing.
 */
#include "compare_readers.hpp"

#include <string_view>
#include <utility>

#include "convert.hpp"
#include "fault.hpp"
#include "js_string.hpp"
#include "morvid/rules/codes.hpp"

namespace morvid::bridge {

namespace {

// A failing napi_typeof is an engine fault thrown by check, not a refusal; the same holds for
// every check call in this file.
napi_valuetype type_of(napi_env env, napi_value v) {
  napi_valuetype t = napi_undefined;
  check(napi_typeof(env, v, &t), "napi_typeof");
  return t;
}

bool is_array(napi_env env, napi_value v) {
  bool out = false;
  check(napi_is_array(env, v, &out), "napi_is_array");
  return out;
}

// The units of a string known to be short (a kind or a platform name); nothing when it is
// longer than any of them can be.
std::optional<Units> short_text(napi_env env, napi_value s) {
  Units out;
  if (!read_short_string(env, s, out)) return std::nullopt;
  return out;
}

// Error kind, so the result reads { ok: false, error: "bad-args" }; refuse drops it when an
// earlier refusal exists.
void bad_args(ArgReader& args) {
  args.refuse(Refusal::error(code::bad_args));
}

}  // namespace

int read_kind(ArgReader& args, std::initializer_list<std::string_view> kinds, const char* what) {
  const Napi::String kind = args.string(0, what);
  // A text too long for short_text falls to bad-args like an unknown kind. Example: kinds {"read",
  // "open", "seal"} and "open" returns 1, while "Open" matches none, records bad-args and returns
  // -1.
  if (const std::optional<Units> text = short_text(args.env(), kind)) {
    int i = 0;
    for (std::string_view k : kinds) {
      if (equals_ascii(*text, k)) return i;
      ++i;
    }
  }
  bad_args(args);
  return -1;
}

std::optional<std::size_t> buffer_length(napi_env env, napi_value v) {
  bool is_buffer = false;
  check(napi_is_buffer(env, v, &is_buffer), "napi_is_buffer");
  if (!is_buffer) return std::nullopt;
  void* data = nullptr;
  std::size_t length = 0;
  check(napi_get_buffer_info(env, v, &data, &length), "napi_get_buffer_info");
  return length;
}

std::vector<std::uint8_t> read_bytes(ArgReader& args, napi_value v, std::size_t max) {
  if (args.refusal()) return {};
  napi_env env = args.env();
  const std::optional<std::size_t> length = buffer_length(env, v);
  if (!length) {
    bad_args(args);
    return {};
  }
  // The length is known before anything is copied, so an oversized Buffer costs no copy; exactly
  // `max` bytes is still accepted.
  if (*length > max) {
    args.refuse(Refusal::error(code::too_large));
    return {};
  }
  // The host's buffer data starts at the view's byte offset: a small Buffer is usually a view
  // into a shared pool, so the backing store's start is someone else's bytes.
  void* data = nullptr;
  std::size_t viewed = 0;
  check(napi_get_buffer_info(env, v, &data, &viewed), "napi_get_buffer_info");
  // An empty view gives an empty vector with no refusal.
  if (viewed == 0 || data == nullptr) return {};
  const auto* first = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(first, first + viewed);
}

bool read_platform(ArgReader& args, napi_value v) {
  if (args.refusal()) return false;
  napi_env env = args.env();
  if (type_of(env, v) == napi_string) {
    if (const std::optional<Units> text = short_text(env, v)) {
      if (equals_ascii(*text, "posix")) return false;
      if (equals_ascii(*text, "win32")) return true;
    }
  }
  bad_args(args);
  return false;
}

Units read_text(ArgReader& args, napi_value v) {
  if (args.refusal()) return {};
  napi_env env = args.env();
  if (type_of(env, v) != napi_string) {
    bad_args(args);
    return {};
  }
  return string_units(env, v, string_length(env, v));
}

double read_number(ArgReader& args, napi_value v) {
  if (args.refusal()) return 0;
  napi_env env = args.env();
  if (type_of(env, v) != napi_number) {
    bad_args(args);
    return 0;
  }
  double out = 0;
  check(napi_get_value_double(env, v, &out), "napi_get_value_double");
  return out;
}

bool for_each_element(ArgReader& args, napi_value v,
                      const std::function<bool(napi_value, std::uint32_t)>& each,
                      std::optional<std::uint32_t> max) {
  if (args.refusal()) return false;
  napi_env env = args.env();
  if (!is_array(env, v)) {
    bad_args(args);
    return false;
  }
  std::uint32_t length = 0;
  check(napi_get_array_length(env, v, &length), "napi_get_array_length");
  if (max && length > *max) {
    args.refuse(Refusal::error(code::too_large));
    return false;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    // A scope per element frees each element's handles before the next, so a long array does not
    // pile them up; `each` must not keep the napi_value past its call.
    Napi::HandleScope scope(env);
    Result<napi_value> element = get_index(env, v, i);
    if (!element.ok()) {
      bad_args(args);
      return false;
    }
    // A false from `each` stops the loop and returns false even with no refusal recorded; the
    // caller tells the two apart through args.refusal().
    if (!each(element.value(), i) || args.refusal()) return false;
  }
  return !args.refusal();
}

std::vector<napi_value> read_tuple(ArgReader& args, napi_value v, std::uint32_t n) {
  if (args.refusal()) return {};
  napi_env env = args.env();
  if (!is_array(env, v)) {
    bad_args(args);
    return {};
  }
  std::uint32_t length = 0;
  check(napi_get_array_length(env, v, &length), "napi_get_array_length");
  if (length != n) {
    bad_args(args);
    return {};
  }
  std::vector<napi_value> out;
  out.reserve(n);
  // No handle scope here, unlike for_each_element: the returned handles must stay valid in the
  // caller's scope.
  for (std::uint32_t i = 0; i < n; ++i) {
    Result<napi_value> element = get_index(env, v, i);
    if (!element.ok()) {
      bad_args(args);
      return {};
    }
    out.push_back(element.value());
  }
  return out;
}

std::vector<Units> read_strings(ArgReader& args, napi_value v, std::uint32_t n) {
  const std::vector<napi_value> elements = read_tuple(args, v, n);
  std::vector<Units> out;
  out.reserve(elements.size());
  // After the first element that is not a string, read_text returns empty texts for the rest, and
  // the whole list is then dropped.
  for (napi_value e : elements) out.push_back(read_text(args, e));
  if (args.refusal()) return {};
  return out;
}

napi_value read_prop(ArgReader& args, napi_value v, const char* key) {
  if (args.refusal()) return nullptr;
  napi_env env = args.env();
  napi_value out = nullptr;
  // A throwing getter or proxy trap leaves an exception pending; clearing it keeps the later
  // Node-API calls working and turns the throw into bad-args.
  if (napi_get_named_property(env, v, key, &out) != napi_ok) {
    clear_exception(env);
    bad_args(args);
    return nullptr;
  }
  return out;
}

bool is_plain_object(napi_env env, napi_value v) {
  // A Buffer is an object and not an array, so only the buffer test keeps it out.
  if (type_of(env, v) != napi_object || is_array(env, v)) return false;
  return !buffer_length(env, v).has_value();
}

std::optional<HostFailed> read_host_failed(ArgReader& args, napi_value v) {
  if (args.refusal() || !is_plain_object(args.env(), v)) return std::nullopt;
  napi_value err = read_prop(args, v, "err");
  // An "err" that is not a String gives nothing and no refusal, so the caller reads `v` as a
  // result shape instead.
  if (args.refusal() || type_of(args.env(), err) != napi_string) return std::nullopt;
  return HostFailed{read_text(args, err)};
}

}  // namespace morvid::bridge
