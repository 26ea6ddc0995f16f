// The save router.
#include "review/save_route.hpp"

#include <utility>

#include "review/holds.hpp"
#include "saving/edit_save.hpp"
#include "value/val_ops.hpp"

namespace morvid {

namespace {

// A "document-save" channel holds the edit and passes only the request's "opened"; any other
// channel holds a version. Only a hold ending in "held" becomes "in-review" with its id; any other
// end is reported as failed, keeping its "why" and tagging the route.
JsVal review(const JsVal& request, Io& io) {
  JsVal end = equals_ascii(channel_of(request), "document-save")
                  ? hold_edit(obj({{"opened", get(request, "opened")}}), io)
                  : hold_version(held_version_input(request), io);
  if (is_string_eq(get(end, "end"), "held"))
    return obj({{"end", JsVal::ascii("in-review")}, {"id", get(end, "id")}});
  return obj({{"end", JsVal::ascii("failed")},
              {"why", get(end, "why")},
              {"route", JsVal::ascii("review")}});
}

}  // namespace

JsVal edit_save_input(const JsVal& request) {
  // A missing "caps" reads as Undefined, so "can" is then not an Object and mayForkVisible is
  // false.
  const JsVal& can = get(get(request, "caps"), "can");
  return obj({{"binding", get(request, "binding")},
              {"finalize", JsVal::boolean(truthy(get(request, "finalize")))},
              {"mayForkVisible", JsVal::boolean(can.is_object() && is_true(get(can, "publish")))}});
}

JsVal held_version_input(const JsVal& request) {
  JsVal input = JsVal::object();
  const JsVal& version = get(request, "version");
  if (version.is_object()) input = version;
  // Presence decides here, not value: a "kind" that is Null or of any other type is kept as given.
  if (!find(input, "kind")) set_key(input, "kind", JsVal::ascii("incremental"));
  return input;
}

Units channel_of(const JsVal& request) {
  if (const Units* c = get(request, "channel").if_string()) return *c;
  return ascii_units("document-save");
}

std::optional<WriteRoute> route_of(const JsVal& request) {
  const Units channel = channel_of(request);
  const JsVal& policy = get(request, "policy");
  const bool two_lane = is_string_eq(policy, "two-lane");
  // An absent or Null policy runs as the single lane, the same as "current".
  if (!two_lane && !policy.is_undefined() && !policy.is_null() && !is_string_eq(policy, "current"))
    return std::nullopt;
  const JsVal& library = get(request, "library");
  // Without a library Object the lane comes from three Undefined facts, and the result is whatever
  // library_lane makes of those.
  const Lane lane = library.is_object() ? library_lane(get(library, "entry"),
                                                       get(library, "registration"),
                                                       get(library, "userId"))
                                        : library_lane(JsVal(), JsVal(), JsVal());
  return write_route(channel, get(request, "facts"), get(request, "caps"), lane, two_lane);
}

JsVal save(const JsVal& request, Io& io) {
  std::optional<WriteRoute> route = route_of(request);
  // With no route the save diverges before either machine runs, so no Io request is made.
  if (!route) diverge();
  switch (route->route) {
    case RouteKind::Refused:
      return obj({{"end", JsVal::ascii("refused")}, {"verdict", std::move(route->verdict).to_js()}});
    case RouteKind::Direct:
      return edit_save(edit_save_input(request), io);
    // A proposal route runs no machine and only ends as failed.
    case RouteKind::Proposal:
      return obj({{"end", JsVal::ascii("failed")}, {"why", JsVal::ascii("proposal")}});
    case RouteKind::Review:
      return review(request, io);
    case RouteKind::LaneUnknown:
      break;
  }
  return obj({{"end", JsVal::ascii("lane-unknown")}});
}

}  // namespace morvid
