// Test client: opens top-level windows with chosen places and properties on $DISPLAY, prints
// "ready" and their ids, then keeps them open until its standard input closes.
//
//   xwin-fixture [--fake-wm BOTTOM..TOP] --window X Y W H [options] [--window ...]
//
// Window options: --title T (_NET_WM_NAME, UTF-8), --raw-title BYTES (_NET_WM_NAME bytes as
// given), --wm-name T (WM_NAME as STRING), --pid N (_NET_WM_PID), --class C (WM_CLASS),
// --override (override-redirect), --unmapped, --hidden (_NET_WM_STATE_HIDDEN), --desktop and
// --dock (_NET_WM_WINDOW_TYPE), --extents L R T B (_NET_FRAME_EXTENTS), --framed (inside a
// frame window with a title bar, as a window manager would put it).
// --fake-wm publishes a live window-manager check window and a _NET_CLIENT_LIST_STACKING that
// lists the windows by their 0-based indices, bottom to top, separated by commas; --stale-wm
// publishes the same list behind a check window that does not confirm itself (a window manager
// that has gone away).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct WindowPlan {
  int x = 0, y = 0;
  unsigned w = 1, h = 1;
  std::string title, raw_title, wm_name, wm_class, machine;
  bool has_title = false, has_raw = false, has_wm_name = false, has_class = false;
  long pid = -1;
  bool override_redirect = false, unmapped = false, hidden = false, desktop = false, dock = false,
       framed = false;
  std::vector<long> extents;
};

Atom intern(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

void set_atoms(Display* d, Window w, const char* prop, Atom value) {
  XChangeProperty(d, w, intern(d, prop), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "xwin-fixture: %s\n", why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<WindowPlan> plans;
  std::string fake_wm;
  bool use_fake_wm = false;
  bool stale_wm = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (a == "--fake-wm") {
      use_fake_wm = true;
      fake_wm = next();
      continue;
    }
    if (a == "--stale-wm") {
      use_fake_wm = true;
      stale_wm = true;
      fake_wm = next();
      continue;
    }
    if (a == "--window") {
      WindowPlan s;
      s.x = std::atoi(next().c_str());
      s.y = std::atoi(next().c_str());
      s.w = static_cast<unsigned>(std::atoi(next().c_str()));
      s.h = static_cast<unsigned>(std::atoi(next().c_str()));
      plans.push_back(s);
      continue;
    }
    if (plans.empty()) usage("option before --window");
    WindowPlan& s = plans.back();
    if (a == "--title") {
      s.title = next();
      s.has_title = true;
    } else if (a == "--raw-title") {
      s.raw_title = next();
      s.has_raw = true;
    } else if (a == "--wm-name") {
      s.wm_name = next();
      s.has_wm_name = true;
    } else if (a == "--class") {
      s.wm_class = next();
      s.has_class = true;
    } else if (a == "--machine") {
      s.machine = next();
    } else if (a == "--pid") {
      s.pid = std::atol(next().c_str());
    } else if (a == "--framed") {
      s.framed = true;
    } else if (a == "--override") {
      s.override_redirect = true;
    } else if (a == "--unmapped") {
      s.unmapped = true;
    } else if (a == "--hidden") {
      s.hidden = true;
    } else if (a == "--desktop") {
      s.desktop = true;
    } else if (a == "--dock") {
      s.dock = true;
    } else if (a == "--extents") {
      for (int k = 0; k < 4; ++k) s.extents.push_back(std::atol(next().c_str()));
    } else {
      usage("unknown option");
    }
  }

  Display* d = XOpenDisplay(nullptr);
  if (!d) usage("no display");
  const Window root = DefaultRootWindow(d);
  const Atom utf8 = intern(d, "UTF8_STRING");
  std::vector<Window> windows;
  for (const WindowPlan& s : plans) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = s.override_redirect ? True : False;
    attrs.background_pixel = WhitePixel(d, DefaultScreen(d));
    Window parent = root;
    int x = s.x;
    int y = s.y;
    if (s.framed) {
      // What a reparenting window manager without EWMH does: a frame with a 20-pixel title bar
      // around the client, which is marked with WM_STATE.
      parent = XCreateWindow(d, root, s.x, s.y, s.w, s.h + 20, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel, &attrs);
      x = 0;
      y = 20;
    }
    const Window w = XCreateWindow(d, parent, x, y, s.w, s.h, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    if (s.framed) {
      long state[2] = {1, 0};  // NormalState, no icon
      const Atom wm_state = intern(d, "WM_STATE");
      XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(state), 2);
      XMapWindow(d, w);
      if (!s.unmapped) XMapWindow(d, parent);
    }
    if (s.has_title) {
      XChangeProperty(d, w, intern(d, "_NET_WM_NAME"), utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(s.title.data()),
                      static_cast<int>(s.title.size()));
    }
    if (s.has_raw) {
      XChangeProperty(d, w, intern(d, "_NET_WM_NAME"), utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(s.raw_title.data()),
                      static_cast<int>(s.raw_title.size()));
    }
    if (s.has_wm_name) {
      XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(s.wm_name.data()),
                      static_cast<int>(s.wm_name.size()));
    }
    if (s.has_class) {
      const std::string value = "instance" + std::string(1, '\0') + s.wm_class + '\0';
      XChangeProperty(d, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(value.data()),
                      static_cast<int>(value.size()));
    }
    if (!s.machine.empty()) {
      XChangeProperty(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(s.machine.data()),
                      static_cast<int>(s.machine.size()));
    }
    if (s.pid >= 0) {
      long pid = s.pid;
      XChangeProperty(d, w, intern(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    if (s.hidden) set_atoms(d, w, "_NET_WM_STATE", intern(d, "_NET_WM_STATE_HIDDEN"));
    if (s.desktop) set_atoms(d, w, "_NET_WM_WINDOW_TYPE", intern(d, "_NET_WM_WINDOW_TYPE_DESKTOP"));
    if (s.dock) set_atoms(d, w, "_NET_WM_WINDOW_TYPE", intern(d, "_NET_WM_WINDOW_TYPE_DOCK"));
    if (!s.extents.empty()) {
      std::vector<long> e = s.extents;
      XChangeProperty(d, w, intern(d, "_NET_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(e.data()), 4);
    }
    if (!s.unmapped && !s.framed) XMapWindow(d, w);
    windows.push_back(w);
  }

  if (use_fake_wm) {
    const Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    long id = static_cast<long>(check);
    const Atom supporting = intern(d, "_NET_SUPPORTING_WM_CHECK");
    if (!stale_wm) {
      XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&id), 1);
    }
    XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
    std::vector<long> order;
    std::stringstream list(fake_wm);
    for (std::string item; std::getline(list, item, ',');) {
      const auto index = static_cast<std::size_t>(std::atol(item.c_str()));
      if (index >= windows.size()) usage("bad --fake-wm index");
      order.push_back(static_cast<long>(windows[index]));
    }
    XChangeProperty(d, root, intern(d, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(order.data()), static_cast<int>(order.size()));
  }
  XSync(d, False);

  std::cout << "ready";
  for (const Window w : windows) std::cout << ' ' << w;
  std::cout << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  if (use_fake_wm) {
    XDeleteProperty(d, root, intern(d, "_NET_SUPPORTING_WM_CHECK"));
    XDeleteProperty(d, root, intern(d, "_NET_CLIENT_LIST_STACKING"));
  }
  XCloseDisplay(d);
  return 0;
}
