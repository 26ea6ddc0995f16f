/*
 * Reads call arguments, runs a comparison as promise work on the worker pool, and builds the
 * result object it resolves with. An export fills an ArgReader, which keeps the first refusal it
 * is given; CompareTask::queue then copies that refusal and moves the Comparison into a
 * CompareWork. On the worker, run either turns the refusal into fields or times the comparison
 * into ResultFields and ns_; back on the JavaScript thread, result turns them into one object
 * through make_result. ResultFields holds only keys, flags and C++ strings, so it can be built on
 * one thread and read on the other.
 */
#include "compare_task.hpp"

#include <time.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "async_work.hpp"
#include "fault.hpp"
#include "js_args.hpp"
#include "js_string.hpp"
#include "morvid/rules/codes.hpp"
#include "props.hpp"

namespace morvid::bridge {

// ---- Result objects

ResultFields& ResultFields::flag(const char* key, bool b) {
  fields_.push_back(Field{key, Field::Kind::Flag, b, {}});
  return *this;
}

ResultFields& ResultFields::text(const char* key, std::string utf8) {
  fields_.push_back(Field{key, Field::Kind::Text, false, std::move(utf8)});
  return *this;
}

ResultFields& ResultFields::ns() {
  fields_.push_back(Field{"ns", Field::Kind::Ns, false, {}});
  return *this;
}

ResultFields refusal_result(const Refusal& refusal) {
  return ResultFields()
      .flag("ok", false)
      .text(refusal.is_error() ? "error" : "skip", refusal.code());
}

ResultFields text_result(std::string text) {
  return ResultFields().flag("ok", true).text("value", std::move(text)).ns();
}

// The `ns` argument is used only where a field of kind Ns sits; refusal fields have none, so their
// `ns` is ignored. Example: text_result("x") with ns 1500 gives { ok: true, value: "x", ns: 1500
// }.
napi_value make_result(napi_env env, const ResultFields& fields, double ns) {
  std::vector<napi_property_descriptor> props;
  props.reserve(fields.fields().size());
  for (const ResultFields::Field& f : fields.fields()) {
    napi_value v = nullptr;
    switch (f.kind) {
      case ResultFields::Field::Kind::Flag:
        check(napi_get_boolean(env, f.flag, &v), "napi_get_boolean");
        break;
      case ResultFields::Field::Kind::Text:
        check(napi_create_string_utf8(env, f.text.data(), f.text.size(), &v),
              "napi_create_string_utf8");
        break;
      case ResultFields::Field::Kind::Ns:
        check(napi_create_double(env, ns, &v), "napi_create_double");
        break;
    }
    props.push_back(data_property(f.key, v));
  }
  return make_object(env, props.data(), props.size());
}

// ---- Argument reading

Napi::Value ArgReader::required(std::size_t i) const {
  return required_argument(info_, i);
}

Napi::String ArgReader::string(std::size_t i, const char* what) const {
  return string_argument(info_, i, what);
}

std::optional<bool> ArgReader::optional_bool(std::size_t i, const char* what) const {
  // Only a missing or undefined argument counts as absent; null reaches the Boolean test and gets
  // the TypeError.
  if (info_.Length() <= i || info_[i].IsUndefined()) return std::nullopt;
  if (!info_[i].IsBoolean()) type_error(info_.Env(), what);
  return info_[i].As<Napi::Boolean>().Value();
}

Units ArgReader::text(Napi::Value v, std::size_t max_units) {
  if (refusal_) return {};
  if (!v.IsString()) {
    refuse(Refusal::error(code::bad_args));
    return {};
  }
  const std::size_t len = string_length(v.Env(), v);
  // Unlike a wrong type, an overlong text is a skip, decided from the length alone before any unit
  // is copied.
  if (len > max_units) {
    refuse(Refusal::skip(code::too_large));
    return {};
  }
  return string_units(v.Env(), v, len);
}

void ArgReader::refuse(Refusal r) {
  if (!refusal_) refusal_ = std::move(r);
}

// ---- The task

namespace {

// Nanoseconds on the monotonic clock; false when the clock cannot be read.
bool monotonic_ns(std::uint64_t& out) noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  out =
      static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
  return true;
}

class CompareWork final : public PromiseWork {
 public:
  CompareWork(Napi::Env env, std::optional<Refusal> refusal, Comparison compare)
      : PromiseWork(env, "morvid-compare"),
        refusal_(std::move(refusal)),
        compare_(std::move(compare)) {}

 private:
  void run() override {
    // With a refusal the comparison never runs and ns_ stays 0.
    if (refusal_) {
      fields_ = refusal_result(*refusal_);
      return;
    }
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    const bool started = monotonic_ns(start);
    fields_ = compare_();
    const bool ended = monotonic_ns(end);
    // A failed clock read, or an end reading below the start, gives 0 rather than a wrapped
    // unsigned difference.
    ns_ = started && ended && end >= start ? static_cast<double>(end - start) : 0;
    // The inputs are not needed any more; free them here rather than on the JavaScript thread.
    compare_ = nullptr;
  }

  // make_result can throw Fault; OnOK catches it and rejects the promise instead.
  Napi::Value result(Napi::Env env) override {
    return Napi::Value(env, make_result(env, fields_, ns_));
  }

  // Copied out of the ArgReader, which only refers to the call's CallbackInfo.
  std::optional<Refusal> refusal_;
  Comparison compare_;
  ResultFields fields_;
  double ns_ = 0;
};

}  // namespace

Napi::Promise CompareTask::queue(Napi::Env env, const ArgReader& args, Comparison compare) {
  // The refusal is copied into the work and the comparison moved, so the work owns all it needs
  // after this export returns.
  return PromiseWork::queue(std::make_unique<CompareWork>(env, args.refusal(), std::move(compare)));
}

}  // namespace morvid::bridge
