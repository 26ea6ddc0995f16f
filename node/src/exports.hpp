// The functions behind the add-on's exports; module.cpp lists them in the host's order.
// Each runs on the calling JavaScript thread unless its comment says otherwise.
#pragma once

#include <napi.h>

namespace morvid::bridge {

// rulesCall(name, args): runs one rule; always returns an outcome object (rules_call.cpp).
Napi::Value rules_call(const Napi::CallbackInfo& info);

// rulesContentSha256(bytes): SHA-256 of a Uint8Array or Uint8ClampedArray of at most 1 MiB,
// as an outcome object (content_sha256.cpp).
Napi::Value rules_content_sha256(const Napi::CallbackInfo& info);

// rulesPanicProbe(): raises the engine fault "probe", which reaches the caller as a thrown
// Error (fault.cpp).
Napi::Value rules_panic_probe(const Napi::CallbackInfo& info);

// rulesInfo() and engineVersion(): build information (info.cpp).
Napi::Value rules_info(const Napi::CallbackInfo& info);
Napi::Value engine_version(const Napi::CallbackInfo& info);

// foldReadsAsync(records, reads, all?): a promise of the fold-read comparison, run on the
// host's worker pool (fold_reads_async.cpp). Throws a TypeError, queueing nothing, for a missing
// text, a text that is not a string, or an `all` other than a Boolean or undefined.
Napi::Value fold_reads_async(const Napi::CallbackInfo& info);

}  // namespace morvid::bridge
