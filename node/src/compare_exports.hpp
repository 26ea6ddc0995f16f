// The package and import comparison exports: each reads its arguments on the calling JavaScript
// thread and returns a promise of the comparison, which runs on the host's worker pool.
//
// A missing argument throws the TypeError "not enough arguments" and a kind that is not a string
// a TypeError; nothing is queued then. Every other bad argument resolves { ok: false, error }.
#pragma once

#include <napi.h>

namespace morvid::bridge {

// packageCompareAsync(kind, ...): kind "read" (bytes, want), "open" (bytes, platform, work
// directory, want) or "seal" (document text, seal trace, manifest text, frames, dropped, bytes)
// (package_compare_async.cpp).
Napi::Value package_compare_async(const Napi::CallbackInfo& info);

// importCompareAsync(kind, ...): kind "pdf" (trace text, want) or "docx" (bytes, platform, want)
// (import_compare_async.cpp).
Napi::Value import_compare_async(const Napi::CallbackInfo& info);

}  // namespace morvid::bridge
