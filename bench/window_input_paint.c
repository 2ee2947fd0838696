// Input-to-paint of a window: moves the pointer onto a point whose hover
// changes the colour of pixel (PX, PY), and off it again to (AWAY_X, AWAY_Y),
// ROUNDS times, and prints the ms from each move to the first frame that shows
// the pixel changed ("on MS" and "off MS" lines). The pixel is read from the X
// server, so the time includes the page's work, its paint and the copy to the
// window. Window coordinates throughout.
//   window_input_paint WINDOW X Y PX PY AWAY_X AWAY_Y ROUNDS
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned long pixel(Display* d, Window w, int x, int y) {
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return (unsigned long)-1;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return p;
}

// Moves the pointer and waits until the pixel differs from `before`: the ms it took, or -1 after 10 s.
static double move_and_wait(Display* d, Window w, int x, int y, int px, int py, unsigned long before) {
  XWarpPointer(d, None, w, 0, 0, 0, 0, x, y);
  XFlush(d);
  double t0 = now_ms();
  const struct timespec pause = {0, 250000};
  while (pixel(d, w, px, py) == before) {
    if (now_ms() - t0 > 10000) return -1;
    nanosleep(&pause, NULL);
  }
  return now_ms() - t0;
}

int main(int argc, char** argv) {
  if (argc != 9) {
    fprintf(stderr, "usage: %s WINDOW X Y PX PY AWAY_X AWAY_Y ROUNDS\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) return fprintf(stderr, "no display\n"), 1;
  Window w = (Window)strtoul(argv[1], NULL, 0);
  int x = atoi(argv[2]), y = atoi(argv[3]), px = atoi(argv[4]), py = atoi(argv[5]);
  int ax = atoi(argv[6]), ay = atoi(argv[7]), rounds = atoi(argv[8]);
  const struct timespec settle = {0, 100000000};
  for (int i = 0; i < rounds; ++i) {
    // The pointer rests away a moment, so that the hover is gone and the pixel is plain.
    XWarpPointer(d, None, w, 0, 0, 0, 0, ax, ay);
    XFlush(d);
    nanosleep(&settle, NULL);
    unsigned long plain = pixel(d, w, px, py);
    double on = move_and_wait(d, w, x, y, px, py, plain);
    printf("on %.1f\n", on);
    nanosleep(&settle, NULL);
    unsigned long hovered = pixel(d, w, px, py);
    double off = move_and_wait(d, w, ax, ay, px, py, hovered);
    printf("off %.1f\n", off);
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
