/*
 * Reads monitor rectangles and root-window pictures from the X server, and converts the pictures
 * into RGBA bytes or opaque ARGB words. list_monitors asks RandR 1.5 for monitors and falls back
 * to the whole root window. ScreenGrabber::grab and grab_argb both go through fetch, which first
 * tries an MIT-SHM segment kept between calls; after the first refused shared read it uses plain
 * GetImage for the rest of the grabber's life. Either path hands the Z-pixmap bytes, their length
 * and their depth to a converter, which checks them against the root visual through layout_of
 * before it reads any pixel.
 */
#include "platform/x_screen.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/x_reply.h"

namespace velk::platform {
namespace {

// Monitor listing needs RandR 1.5. The version is queried only when the extension is present, and
// a missing reply counts as no support.
bool has_randr_monitors(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return false;
  Reply<xcb_randr_query_version_reply_t> v(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  return v && (v->major_version > 1 || v->minor_version >= 5);
}

// Walks every allowed depth and its visuals for the one matching the root visual's id. A nullptr
// makes layout_of refuse the picture.
xcb_visualtype_t* root_visual(xcb_screen_t* s) {
  for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == s->root_visual) return v.data;
  return nullptr;
}

// One colour channel of a pixel value by its mask, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // shift is the position of the mask's lowest set bit and bits is the mask's width, so 0xFF0000
  // gives shift 16 and bits 8. A zero mask gives a channel that always reads 0.
  explicit Channel(uint32_t m) : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  uint8_t operator()(uint32_t p) const {
    uint32_t v = (p & mask) >> shift;
    if (bits == 8) return uint8_t(v);
    if (bits == 0) return 0;
    // Widths other than 8 are stretched to 0..255. For 5 bits, 31 gives 31*255/31 = 255 and 16
    // gives 16*255/31 = 131.
    return uint8_t(v * 255 / ((1u << bits) - 1));
  }
};

// Z-pixmap data of 32 bits per pixel as the root visual lays it out.
struct Layout {
  Channel r, g, b;
  bool msb = false;
  // Words 0x??RRGGBB in the machine's own byte order.
  bool native_xrgb = false;
};

// Fails unless the depth's pixmap format uses 32 bits per pixel, the root visual is found, and the
// data holds at least w*4*h bytes. After this check the converters read every pixel without bounds
// checks. If several formats share the depth, the last one listed wins.
Result<Layout> layout_of(const XConnection& x, size_t length, uint32_t w, uint32_t h, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(x.get());
  int bpp = 0;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) bpp = f.data->bits_per_pixel;
  xcb_visualtype_t* vis = root_visual(x.screen());
  if (bpp != 32 || !vis) return x_error("screen capture failed: unsupported screen pixel format");
  if (length < size_t(w) * 4 * h) return x_error("screen capture failed: the screen picture is incomplete");
  const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const bool native = msb == (std::endian::native == std::endian::big) && vis->red_mask == 0xFF0000u &&
                      vis->green_mask == 0xFF00u && vis->blue_mask == 0xFFu;
  return Layout{Channel(vis->red_mask), Channel(vis->green_mask), Channel(vis->blue_mask), msb, native};
}

uint32_t pixel_at(const uint8_t* s, bool msb) {
  // Builds the word from the server's byte order, whatever the machine's: bytes 11 22 33 44 give
  // 0x11223344 when MSB-first and 0x44332211 when LSB-first.
  return msb ? (uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3])
             : (uint32_t(s[3]) << 24 | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0]);
}

// Converts Z-pixmap data of 32 bits per pixel into RGBA.
Result<ScreenImage> to_rgba(const XConnection& x, const uint8_t* data, size_t length, uint32_t w, uint32_t h,
                            uint8_t depth) {
  VELK_TRY_ASSIGN(l, layout_of(x, length, w, h, depth));
  ScreenImage img{w, h, std::vector<uint8_t>(size_t(w) * 4 * h)};
  uint8_t* out = img.rgba.data();
  const size_t n = size_t(w) * h;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = pixel_at(data + i * 4, l.msb);
    out[i * 4] = l.r(p);
    out[i * 4 + 1] = l.g(p);
    out[i * 4 + 2] = l.b(p);
    out[i * 4 + 3] = 255;
  }
  return img;
}

// Converts Z-pixmap data of 32 bits per pixel into opaque 0xFFRRGGBB words:
// on the usual servers a copy that only sets the unused byte.
Status to_argb(const XConnection& x, const uint8_t* data, size_t length, uint32_t w, uint32_t h, uint8_t depth,
               ScreenPixels& img) {
  VELK_TRY_ASSIGN(l, layout_of(x, length, w, h, depth));
  // The vector is resized in place, so a ScreenPixels reused across grabs keeps its allocation.
  const size_t n = size_t(w) * h;
  img.width = w, img.height = h;
  img.argb.resize(n);
  uint32_t* out = img.argb.data();
  if (l.native_xrgb) {
    std::memcpy(out, data, n * 4);
    // The words are copied as they are, and the top byte, which no mask covers, is forced to 0xFF.
    for (size_t i = 0; i < n; ++i) out[i] |= 0xFF000000u;
    return {};
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = pixel_at(data + i * 4, l.msb);
    out[i] = 0xFF000000u | uint32_t(l.r(p)) << 16 | uint32_t(l.g(p)) << 8 | l.b(p);
  }
  return {};
}

}  // namespace

// Monitors of zero width or height are skipped. With no RandR, or no usable monitor, the whole
// root stands as one primary monitor, so a successful result is never empty.
Result<std::vector<Monitor>> list_monitors(const XConnection& x) {
  xcb_connection_t* c = x.get();
  std::vector<Monitor> out;
  if (has_randr_monitors(c)) {
    Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), nullptr));
    if (!r) return x_error("screen capture failed: the monitors cannot be listed");
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      const auto* m = it.data;
      if (m->width == 0 || m->height == 0) continue;
      out.push_back({m->x, m->y, m->width, m->height, m->primary != 0});
    }
  }
  if (out.empty()) out.push_back({0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels, true});
  return out;
}

// Returns the first monitor flagged primary, 0 when none is, and -1 only for an empty list.
int primary_monitor(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return -1;
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return int(i);
  return 0;
}

ScreenGrabber::~ScreenGrabber() { detach(); }

// The server is told to drop the segment before the local mapping goes. The fields are then reset,
// so a later attach or a second detach sees no segment.
void ScreenGrabber::detach() {
  if (seg_) xcb_shm_detach(x_.get(), seg_);
  if (mem_) shmdt(mem_);
  seg_ = 0;
  mem_ = nullptr;
  bytes_ = 0;
}

// Returns true when a mapped segment of at least `bytes` is ready. A too-small segment is
// replaced, not grown.
bool ScreenGrabber::attach(size_t bytes) {
  // The largest monitor's segment serves the smaller ones too.
  if (mem_ && bytes_ >= bytes) return true;
  detach();
  xcb_connection_t* c = x_.get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (!ext || !ext->present) return false;
  // A private 0600 segment. The server attaches it by id through a checked request, so a refusal
  // shows up here rather than at the grab.
  shmid_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid_ < 0) return false;
  mem_ = shmat(shmid_, nullptr, 0);
  if (mem_ == reinterpret_cast<void*>(-1)) {
    mem_ = nullptr;
    shmctl(shmid_, IPC_RMID, nullptr);
    return false;
  }
  seg_ = xcb_generate_id(c);
  xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg_, uint32_t(shmid_), 0));
  // Marked for removal now: the segment goes once both sides detach.
  shmctl(shmid_, IPC_RMID, nullptr);
  if (err) {
    std::free(err);
    seg_ = 0;
    // seg_ is cleared first so that detach sends no detach request for a segment the server never
    // attached.
    detach();
    return false;
  }
  bytes_ = bytes;
  return true;
}

template <class Convert>
auto ScreenGrabber::fetch(int32_t gx, int32_t gy, uint32_t w, uint32_t h, Convert convert)
    -> decltype(convert(static_cast<const uint8_t*>(nullptr), size_t(0), uint8_t(0))) {
  xcb_connection_t* c = x_.get();
  // A zero size, or one past 32767, is refused before the 16-bit casts in the requests below.
  if (w == 0 || h == 0 || w > 32767 || h > 32767) return x_error("screen capture failed: the area is empty");
  const size_t bytes = size_t(w) * h * 4;
  // The shared path is skipped once a server read has failed. If only attach fails (no extension,
  // or shmget/shmat errors), this call falls through to GetImage and the next call tries shared
  // memory again.
  if (!shm_failed_ && attach(bytes)) {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, x_.root(), int16_t(gx), int16_t(gy), uint16_t(w), uint16_t(h), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
        &err));
    if (r) {
      // The plane mask ~0u asks for every plane. The converter reads the segment in place, before
      // it is wiped.
      auto out = convert(static_cast<const uint8_t*>(mem_), bytes, r->depth);
      // The segment outlives the grab: it keeps no picture of the screen.
      std::memset(mem_, 0, bytes);
      return out;
    }
    std::free(err);
    // A server that cannot share memory with us (another host): plain requests from now on.
    shm_failed_ = true;
    detach();
  }
  xcb_generic_error_t* err = nullptr;
  Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(), int16_t(gx), int16_t(gy), uint16_t(w), uint16_t(h), ~0u),
      &err));
  if (!r) {
    // Error code 0 stands for no error reply at all. A lost connection is reported ahead of either
    // message.
    const int code = err ? err->error_code : 0;
    std::free(err);
    if (xcb_connection_has_error(c)) return x_error("screen capture failed: the X connection was lost");
    return x_error(code ? "screen capture failed: the X server refused the picture (error " + std::to_string(code) + ")"
                        : "screen capture failed: no picture from the X server");
  }
  return convert(xcb_get_image_data(r.get()), size_t(xcb_get_image_data_length(r.get())), r->depth);
}

Result<ScreenImage> ScreenGrabber::grab(int32_t gx, int32_t gy, uint32_t w, uint32_t h) {
  // w and h are captured, so the converter checks the data against the requested size rather than
  // the reply's.
  return fetch(gx, gy, w, h, [&](const uint8_t* data, size_t length, uint8_t depth) {
    return to_rgba(x_, data, length, w, h, depth);
  });
}

Status ScreenGrabber::grab_argb(int32_t gx, int32_t gy, uint32_t w, uint32_t h, ScreenPixels& into) {
  return fetch(gx, gy, w, h, [&](const uint8_t* data, size_t length, uint8_t depth) {
    return to_argb(x_, data, length, w, h, depth, into);
  });
}

}  // namespace velk::platform
