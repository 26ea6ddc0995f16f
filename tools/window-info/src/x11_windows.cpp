/*
 * Builds the lister's window list from an X server. A Session interns the needed atoms, checks for
 * X-Resource client pids and records the host name once, then walks windows front to back: the
 * stacking list of a live EWMH window manager when there is one, otherwise the root's children,
 * each resolved to the client window inside it. describe turns each viewable window into a
 * Description with the keys the lister reads: layer, owner pid and name, bounds, number and title.
 * Protocol errors are ignored, and a lost connection calls the handed-in callback and ends the
 * process with status 0.
 */
#include "x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "text.hpp"

namespace morvid::window_info {

namespace {

// Properties longer than this are read only up to it (a title of a mebibyte is plenty).
constexpr long kMaxPropertyLongs = 256 * 1024;
// How deep to look under a root child for the client window of a reparenting window manager.
constexpr int kMaxFrameDepth = 3;
// The lister keeps only layer 0, so windows described with layer 1 are never reported.
constexpr std::int64_t kOrdinaryLayer = 0;
constexpr std::int64_t kRaisedLayer = 1;

// A global because Xlib's error handlers take no user data; it is set before the display is
// opened.
void (*g_on_connection_lost)() = nullptr;

// Returning 0 keeps a request on a window that vanished mid-walk from ending the program; the
// failing call reports failure through its return value instead.
int ignore_protocol_error(Display*, XErrorEvent*) {
  return 0;
}

// Xlib ends the process if this handler returns, so it runs the caller's callback and exits here;
// _exit skips static destructors and stdio flushing.
int connection_lost(Display*) {
  if (g_on_connection_lost) g_on_connection_lost();
  _exit(0);
}

// Indexes both kAtomNames and atoms_, so the three must stay in the same order, with kAtomCount
// last as the size.
enum AtomIndex {
  kNetClientListStacking,
  kNetSupportingWmCheck,
  kNetWmPid,
  kNetWmName,
  kUtf8String,
  kWmState,
  kNetFrameExtents,
  kNetWmWindowType,
  kNetWmWindowTypeDesktop,
  kNetWmWindowTypeDock,
  kNetWmState,
  kNetWmStateHidden,
  kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames{"_NET_CLIENT_LIST_STACKING",
                                                         "_NET_SUPPORTING_WM_CHECK",
                                                         "_NET_WM_PID",
                                                         "_NET_WM_NAME",
                                                         "UTF8_STRING",
                                                         "WM_STATE",
                                                         "_NET_FRAME_EXTENTS",
                                                         "_NET_WM_WINDOW_TYPE",
                                                         "_NET_WM_WINDOW_TYPE_DESKTOP",
                                                         "_NET_WM_WINDOW_TYPE_DOCK",
                                                         "_NET_WM_STATE",
                                                         "_NET_WM_STATE_HIDDEN"};

struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;                 // format 8
  std::vector<unsigned long> items;  // format 16 and 32, one per item
};

class Session {
 public:
  explicit Session(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
    std::array<char*, kAtomCount> names{};
    for (std::size_t i = 0; i < kAtomCount; ++i) names[i] = const_cast<char*>(kAtomNames[i]);
    // Atoms nobody has interned yet come back as None: no window can carry them then.
    XInternAtoms(dpy_, names.data(), kAtomCount, True, atoms_.data());
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // Client pid queries need X-Resource 1.2 or later; without them, a window with no _NET_WM_PID
    // gets no owner pid.
    has_xres_pids_ = XResQueryExtension(dpy_, &event_base, &error_base) &&
                     XResQueryVersion(dpy_, &major, &minor) &&
                     (major > 1 || (major == 1 && minor >= 2));
    char host[256] = {};
    // Passing size - 1 keeps the zeroed last byte as a terminator even if the name is truncated;
    // on failure hostname_ stays empty.
    if (gethostname(host, sizeof host - 1) == 0) hostname_ = host;
  }

  WindowList list() {
    WindowList out;
    // The manager's list runs bottom to top, so it is walked from the end; each entry is already a
    // client, so no frame is searched.
    if (auto clients = managed_clients()) {
      for (auto it = clients->rbegin(); it != clients->rend(); ++it) {
        if (auto d = describe(*it, true)) out.push_back(std::move(*d));
      }
      return out;
    }
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Without a manager list, every root child is tried and describe looks inside it for the
    // client.
    if (!XQueryTree(dpy_, root_, &root_return, &parent_return, &children, &count)) return out;
    // Copied so the Xlib buffer can be freed right away.
    const std::vector<Window> stack(children, children + count);  // bottom to top
    if (children) XFree(children);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (auto d = describe(*it, false)) out.push_back(std::move(*d));
    }
    return out;
  }

 private:
  Atom atom(AtomIndex i) const { return atoms_[i]; }

  // Reads up to kMaxPropertyLongs 32-bit units of any type; nothing when the atom is None, the
  // request fails, or the property does not exist (type None).
  std::optional<Property> read(Window w, Atom property) const {
    if (property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long nitems = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, property, 0, kMaxPropertyLongs, False, AnyPropertyType, &type,
                           &format, &nitems, &after, &data) != Success) {
      return std::nullopt;
    }
    std::optional<Property> out;
    if (type != None && data) {
      out.emplace();
      out->type = type;
      out->format = format;
      // Items are stored by format: bytes for 8, one item per short for 16, one per long for 32;
      // any other format leaves both empty.
      if (format == 8) {
        out->bytes.assign(reinterpret_cast<const char*>(data), nitems);
      } else if (format == 16) {
        const auto* v = reinterpret_cast<const unsigned short*>(data);
        out->items.assign(v, v + nitems);
      } else if (format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        out->items.assign(v, v + nitems);
      }
    }
    if (data) XFree(data);
    return out;
  }

  // The first 32-bit item of `property` when it has the given type.
  std::optional<unsigned long> read_first(Window w, Atom property, Atom type) const {
    auto p = read(w, property);
    if (!p || p->type != type || p->format != 32 || p->items.empty()) return std::nullopt;
    // Only the low 32 bits carry the protocol value, so anything above them in the long is
    // dropped.
    return p->items.front() & 0xFFFFFFFFul;
  }

  bool has_atom(Window w, Atom property, Atom value) const {
    if (value == None) return false;
    auto p = read(w, property);
    if (!p || p->type != XA_ATOM || p->format != 32) return false;
    for (const unsigned long a : p->items) {
      if (a == value) return true;
    }
    return false;
  }

  // The clients of a live EWMH window manager, bottom to top; nothing when there is none (a
  // stale list left by a window manager that has gone is not trusted).
  std::optional<std::vector<Window>> managed_clients() const {
    // The root's check property must name a window whose own check property names itself;
    // otherwise no manager is taken to be running and the root-children walk is used.
    const auto check = read_first(root_, atom(kNetSupportingWmCheck), XA_WINDOW);
    if (!check) return std::nullopt;
    const auto self = read_first(*check, atom(kNetSupportingWmCheck), XA_WINDOW);
    if (!self || *self != *check) return std::nullopt;
    auto list = read(root_, atom(kNetClientListStacking));
    if (!list || list->type != XA_WINDOW || list->format != 32) return std::nullopt;
    // Entries are not checked here; describe drops any whose attributes cannot be read.
    return std::vector<Window>(list->items.begin(), list->items.end());
  }

  // The window under a root child that carries WM_STATE (the client inside a frame), or the
  // root child itself when none does.
  Window client_of(Window top) const {
    // Breadth-first down to kMaxFrameDepth levels: with 3, children, grandchildren and
    // great-grandchildren are tried, level by level in tree order, and the first carrying WM_STATE
    // wins.
    if (read(top, atom(kWmState))) return top;
    std::vector<Window> level{top};
    for (int depth = 0; depth < kMaxFrameDepth && !level.empty(); ++depth) {
      std::vector<Window> next;
      for (const Window w : level) {
        Window r = 0;
        Window p = 0;
        Window* kids = nullptr;
        unsigned int n = 0;
        // A window that went away since the listing is skipped.
        if (!XQueryTree(dpy_, w, &r, &p, &kids, &n)) continue;
        const std::vector<Window> found(kids, kids + n);
        if (kids) XFree(kids);
        for (const Window k : found) {
          if (read(k, atom(kWmState))) return k;
          next.push_back(k);
        }
      }
      level = std::move(next);
    }
    return top;
  }

  std::optional<std::int64_t> owner_pid(Window client, bool& from_hint) const {
    from_hint = false;
    // A CARDINAL _NET_WM_PID is preferred and marked as a hint; otherwise the server is asked for
    // the pid behind the connection that owns the window.
    if (const auto pid = read_first(client, atom(kNetWmPid), XA_CARDINAL)) {
      from_hint = true;
      return static_cast<std::int64_t>(*pid);
    }
    if (!has_xres_pids_) return std::nullopt;
    XResClientIdSpec query{client, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::optional<std::int64_t> out;
    if (XResQueryClientIds(dpy_, 1, &query, &count, &values) == Success) {
      for (long i = 0; i < count && !out; ++i) {
        const pid_t pid = XResGetClientPid(&values[i]);
        // The first non-negative pid reported wins.
        if (pid >= 0) out = pid;
      }
    }
    if (values) XResClientIdsDestroy(count, values);
    return out;
  }

  // The name a pid hint refers to is only meaningful on the host that set it.
  bool is_local(Window client) const {
    auto machine = read(client, XA_WM_CLIENT_MACHINE);
    // Without WM_CLIENT_MACHINE as 8-bit text the client is taken as local; otherwise its text up
    // to the first NUL must equal this host's name.
    if (!machine || machine->format != 8) return true;
    std::string name = machine->bytes;
    if (const auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    return name == hostname_;
  }

  static std::optional<std::string> process_name(std::int64_t pid) {
    // The kernel's comm name for the pid, repaired to UTF-8; nothing for a pid of 0 or below, an
    // unreadable file or an empty first line.
    if (pid <= 0) return std::nullopt;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name) || name.empty()) return std::nullopt;
    return repair_utf8(name);
  }

  std::optional<std::string> class_name(Window client) const {
    auto p = read(client, XA_WM_CLASS);
    if (!p || p->format != 8) return std::nullopt;
    // "instance\0class\0": the class names the application.
    const auto nul = p->bytes.find('\0');
    // "xterm\0XTerm\0" gives "XTerm"; a value without a NUL or with an empty class gives nothing,
    // and the bytes are read as Latin-1.
    if (nul == std::string::npos) return std::nullopt;
    std::string cls = p->bytes.substr(nul + 1);
    if (const auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
    if (cls.empty()) return std::nullopt;
    return latin1_to_utf8(cls);
  }

  std::optional<std::string> title(Window client) const {
    // _NET_WM_NAME as UTF8_STRING comes first; then WM_NAME as Latin-1 STRING, as UTF8_STRING, or
    // in any other type through Xlib's conversion.
    if (auto p = read(client, atom(kNetWmName));
        p && p->format == 8 && p->type == atom(kUtf8String)) {
      return repair_utf8(p->bytes);
    }
    auto p = read(client, XA_WM_NAME);
    if (!p || p->format != 8) return std::nullopt;
    if (p->type == XA_STRING) return latin1_to_utf8(p->bytes);
    if (p->type == atom(kUtf8String)) return repair_utf8(p->bytes);
    // Compound text and other encodings: let Xlib convert.
    XTextProperty prop{reinterpret_cast<unsigned char*>(p->bytes.data()), p->type, 8,
                       p->bytes.size()};
    char** list = nullptr;
    int count = 0;
    std::optional<std::string> out;
    // The call returns Success or a positive count of characters it could not convert; both give a
    // usable list, so only negative results are dropped.
    if (Xutf8TextPropertyToTextList(dpy_, &prop, &list, &count) >= Success && list) {
      if (count > 0 && list[0]) out = repair_utf8(list[0]);
      XFreeStringList(list);
    }
    return out;
  }

  struct Rect {
    double x, y, width, height;
  };

  // Root-coordinate bounds of `w` including its border (and, for a managed client, the frame
  // extents its window manager reports).
  std::optional<Rect> bounds(Window w, const XWindowAttributes& attrs, bool add_frame) const {
    int rx = 0;
    int ry = 0;
    Window child = 0;
    // The root position of w's inside top-left corner; moving out by the border and adding it
    // twice to each size covers the border, so (100, 50) with a 2-pixel border and a 400 by 300
    // size gives 98, 48, 404, 304.
    if (!XTranslateCoordinates(dpy_, w, root_, 0, 0, &rx, &ry, &child)) return std::nullopt;
    const double border = attrs.border_width;
    Rect r{rx - border, ry - border, attrs.width + 2 * border, attrs.height + 2 * border};
    // Only managed clients get frame extents; an unmanaged root child is already the outermost
    // window.
    if (add_frame) {
      auto extents = read(w, atom(kNetFrameExtents));
      if (extents && extents->type == XA_CARDINAL && extents->format == 32 &&
          extents->items.size() >= 4) {
        const auto left = static_cast<double>(extents->items[0] & 0xFFFFFFFFul);
        const auto right = static_cast<double>(extents->items[1] & 0xFFFFFFFFul);
        const auto top = static_cast<double>(extents->items[2] & 0xFFFFFFFFul);
        const auto bottom = static_cast<double>(extents->items[3] & 0xFFFFFFFFul);
        // Extents come as left, right, top, bottom; a 4, 4, 24, 4 frame on the rectangle above
        // gives 94, 24, 412, 332.
        r = Rect{r.x - left, r.y - top, r.width + left + right, r.height + top + bottom};
      }
    }
    return r;
  }

  // `top` is a managed client (from the window manager's list) or a child of the root. It
  // supplies the geometry, visibility and layer; the client inside it the properties.
  std::optional<Description> describe(Window top, bool managed) const {
    XWindowAttributes attrs{};
    // Each test returns nothing at the first failure: the window must be readable, InputOutput and
    // viewable, and its client neither a desktop window nor hidden.
    if (!XGetWindowAttributes(dpy_, top, &attrs)) return std::nullopt;
    if (attrs.c_class != InputOutput || attrs.map_state != IsViewable) return std::nullopt;
    const Window client = managed ? top : client_of(top);
    if (has_atom(client, atom(kNetWmWindowType), atom(kNetWmWindowTypeDesktop))) {
      return std::nullopt;  // desktop elements are not windows of an application
    }
    if (has_atom(client, atom(kNetWmState), atom(kNetWmStateHidden))) return std::nullopt;
    const auto rect = bounds(top, attrs, managed);
    if (!rect) return std::nullopt;

    // Override-redirect windows and docks get layer 1, which keeps them out of every answer.
    const bool raised = attrs.override_redirect ||
                        has_atom(client, atom(kNetWmWindowType), atom(kNetWmWindowTypeDock));
    Description d;
    d.emplace_back(std::string(kCGWindowLayer), Value{raised ? kRaisedLayer : kOrdinaryLayer});
    bool from_hint = false;
    const auto pid = owner_pid(client, from_hint);
    // Without a pid the description has no pid entry, and the lister drops the window.
    if (pid) d.emplace_back(std::string(kCGWindowOwnerPID), Value{*pid});
    std::optional<std::string> owner;
    // A pid from the hint is looked up in /proc only when the client runs on this host; a
    // server-reported pid is looked up as it is; without a process name the WM_CLASS class stands
    // in.
    if (pid && (!from_hint || is_local(client))) owner = process_name(*pid);
    if (!owner) owner = class_name(client);
    if (owner) d.emplace_back(std::string(kCGWindowOwnerName), Value{std::move(*owner)});
    Value geometry;
    auto& entries = geometry.v.emplace<Entries>();
    for (const auto& [key, number] : {std::pair<const char*, double>{"X", rect->x},
                                      {"Y", rect->y},
                                      {"Width", rect->width},
                                      {"Height", rect->height}}) {
      entries.emplace_back(key, Value{number});
    }
    d.emplace_back(std::string(kCGWindowBounds), std::move(geometry));
    // The number is the client window's id, not the id of its frame.
    d.emplace_back(std::string(kCGWindowNumber), Value{static_cast<std::int64_t>(client)});
    if (auto name = title(client))
      d.emplace_back(std::string(kCGWindowName), Value{std::move(*name)});
    return d;
  }

  Display* dpy_;
  Window root_;
  std::array<Atom, kAtomCount> atoms_{};
  bool has_xres_pids_ = false;
  std::string hostname_;
};

}  // namespace

WindowList list_x11_windows(void (*on_connection_lost)()) {
  // The handlers are installed before the display is opened, so they cover the whole session; a
  // display that cannot be opened gives an empty list.
  g_on_connection_lost = on_connection_lost;
  XSetErrorHandler(ignore_protocol_error);
  XSetIOErrorHandler(connection_lost);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return {};
  WindowList out = Session(dpy).list();
  XCloseDisplay(dpy);
  return out;
}

}  // namespace morvid::window_info
