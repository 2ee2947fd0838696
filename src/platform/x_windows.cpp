/*
 * Lists the top-level windows a capture may select, topmost first, each with its visible rectangle
 * on the desktop. The order comes from the window manager's stacking list, or from the root's
 * children when that list is empty, and is then reversed. Each window is kept only if it passes
 * every filter in turn. Each filter asks the server synchronously, and a window whose attributes,
 * geometry or translation cannot be read just drops out.
 */
#include "platform/x_windows.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/x_reply.h"

namespace velk::platform {
namespace {

bool blank(const std::string& s) {
  // An empty string counts as blank. Whitespace here is space plus the ASCII controls from tab
  // through carriage return.
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); });
}

// A zero atom never matches, even against a 0 entry in the list.
bool contains(const std::vector<uint32_t>& v, uint32_t a) { return a && std::find(v.begin(), v.end(), a) != v.end(); }

}  // namespace

Result<std::vector<TopWindow>> list_top_windows(const XConnection& x) {
  xcb_connection_t* c = x.get();
  const uint32_t root = x.root();
  const uint32_t a_stacking = x.atom("_NET_CLIENT_LIST_STACKING"), a_pid = x.atom("_NET_WM_PID"),
                 a_type = x.atom("_NET_WM_WINDOW_TYPE"), a_desktop_type = x.atom("_NET_WM_WINDOW_TYPE_DESKTOP"),
                 a_dock = x.atom("_NET_WM_WINDOW_TYPE_DOCK"), a_wm_desktop = x.atom("_NET_WM_DESKTOP"),
                 a_current = x.atom("_NET_CURRENT_DESKTOP"), a_wm_state = x.atom("WM_STATE"),
                 a_net_state = x.atom("_NET_WM_STATE"), a_hidden = x.atom("_NET_WM_STATE_HIDDEN"),
                 a_net_name = x.atom("_NET_WM_NAME"), a_frame = x.atom("_NET_FRAME_EXTENTS"),
                 a_gtk_frame = x.atom("_GTK_FRAME_EXTENTS");

  // Bottom to top, from the window manager or, with none, the root's children.
  std::vector<uint32_t> stack = x.property32(root, a_stacking, XCB_ATOM_WINDOW);
  if (stack.empty()) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return x_error("screen capture failed: the windows cannot be listed");
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    stack.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
  }
  // Reversed so that the output runs topmost first.
  std::reverse(stack.begin(), stack.end());

  const std::vector<uint32_t> current = x.property32(root, a_current, XCB_ATOM_CARDINAL);
  // A window whose _NET_WM_PID equals this process is skipped, so the program's own windows are
  // never offered.
  const uint32_t me = uint32_t(getpid());
  std::vector<TopWindow> out;
  for (uint32_t w : stack) {
    Reply<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->override_redirect) continue;
    if (auto pid = x.property32(w, a_pid, XCB_ATOM_CARDINAL); !pid.empty() && pid[0] == me) continue;
    auto types = x.property32(w, a_type, XCB_ATOM_ATOM);
    if (contains(types, a_desktop_type) || contains(types, a_dock)) continue;
    // A desktop of 0xFFFFFFFF means every desktop, and that window is kept. So is a window when
    // either desktop property is missing.
    if (auto desk = x.property32(w, a_wm_desktop, XCB_ATOM_CARDINAL);
        !desk.empty() && !current.empty() && desk[0] != 0xFFFFFFFFu && desk[0] != current[0])
      continue;
    if (auto st = x.property32(w, a_wm_state, a_wm_state); !st.empty() && st[0] == 3) continue;  // iconic
    if (contains(x.property32(w, a_net_state, XCB_ATOM_ATOM), a_hidden)) continue;

    auto title = x.property_bytes(w, a_net_name);
    // Falls back to WM_NAME when _NET_WM_NAME is missing or empty.
    if (!title || title->empty()) title = x.property_bytes(w, XCB_ATOM_WM_NAME);
    if (!title || blank(*title)) continue;

    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!geo) continue;
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
    if (!at) continue;
    // The translation gives the client's origin in root coordinates. Using int64 keeps the frame
    // arithmetic below from overflowing before the size check.
    int64_t left = at->dst_x, top = at->dst_y;
    int64_t right = left + geo->width, bottom = top + geo->height;
    // The extents are left, right, top, bottom. An 800x600 client at (100,50) with extents
    // 2,2,30,2 becomes a rectangle at (98,20) of 804x632. Without extents, only the X border width
    // is added on each side.
    if (auto f = x.property32(w, a_frame, XCB_ATOM_CARDINAL); f.size() == 4) {
      left -= f[0], right += f[1], top -= f[2], bottom += f[3];
    } else if (geo->border_width) {
      left -= geo->border_width, top -= geo->border_width;
      right += geo->border_width, bottom += geo->border_width;
    }
    // GTK's extents mark invisible shadow inside the client window, so they are taken back off.
    if (auto g = x.property32(w, a_gtk_frame, XCB_ATOM_CARDINAL); g.size() == 4) {
      left += g[0], right -= g[1], top += g[2], bottom -= g[3];
    }
    // Drops rectangles under 2 pixels either way, including ones turned inside out by large GTK
    // extents.
    if (right - left < 2 || bottom - top < 2) continue;
    out.push_back({std::move(*title), int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top), w});
  }
  return out;
}

}  // namespace velk::platform
