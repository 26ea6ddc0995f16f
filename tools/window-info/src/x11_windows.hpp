// The platform layer of the window lister on X11.
#pragma once

#include "morvid/window_info/description.hpp"

namespace morvid::window_info {

// The viewable top-level windows of the display named by DISPLAY, front to back, as window
// descriptions. Order: the window manager's _NET_CLIENT_LIST_STACKING when a live EWMH window
// manager publishes one, else the root window's stacking order. Owner pid from _NET_WM_PID, else
// from the X resource extension; owner name from that process's name (WM_CLASS when the process
// cannot be read on this host); title from _NET_WM_NAME, else WM_NAME; bounds in root
// coordinates including borders and the frame extents the window manager reports. Ordinary
// windows are on layer 0; override-redirect and dock windows on another layer; desktop windows
// and hidden ones are left out.
//
// No display (DISPLAY unset, or the server cannot be reached) gives an empty list. X protocol
// errors (a window vanishing mid-walk) skip the window. If the connection breaks mid-walk,
// `on_connection_lost` is called; it must not return.
WindowList list_x11_windows(void (*on_connection_lost)());

}  // namespace morvid::window_info
