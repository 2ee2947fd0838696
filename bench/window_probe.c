// Starts a program and reports, in ms from the start, when its window named
// TITLE is viewable and when it shows a painted page (more than 16 colours
// on a sparse grid of the window). Ends the program afterwards.
//   window_probe TITLE PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double ms_since(const struct timespec* t0) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (t.tv_sec - t0->tv_sec) * 1e3 + (t.tv_nsec - t0->tv_nsec) / 1e6;
}

static Window find(Display* d, Window w, const char* title) {
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], title);
    if (kids) XFree(kids);
  }
  return found;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0;
}

// Distinct pixel values on a 24 x 24 grid, up to 17.
static int colours(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 24 || a.height < 24) return 0;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long seen[17];
  int n = 0;
  for (int gy = 0; gy < 24 && n < 17; ++gy)
    for (int gx = 0; gx < 24 && n < 17; ++gx) {
      unsigned long p = XGetPixel(img, gx * a.width / 24 + a.width / 48, gy * a.height / 24 + a.height / 48);
      int k = 0;
      while (k < n && seen[k] != p) ++k;
      if (k == n) seen[n++] = p;
    }
  XDestroyImage(img);
  return n;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: window_probe TITLE PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its web processes join the group, and end with it
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double shown = -1, painted = -1;
  Window w = 0;
  // A program that ends or never paints stops the probe instead of hanging it.
  while (ms_since(&t0) < 60000 && waitpid(pid, NULL, WNOHANG) == 0) {
    if (!w) {
      w = find(d, DefaultRootWindow(d), argv[1]);
      if (w) shown = ms_since(&t0);
    } else if (colours(d, w) > 16) {
      painted = ms_since(&t0);
      break;
    }
    usleep(2000);
  }
  setpgid(pid, pid);
  kill(-pid, SIGTERM);
  waitpid(pid, NULL, 0);
  // Helpers still writing into the start's cache folder would break its removal.
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  while (kill(-pid, 0) == 0) {
    if (ms_since(&t1) > 10000) kill(-pid, SIGKILL);
    usleep(2000);
  }
  if (painted < 0) {
    fprintf(stderr, "%s showed no painted page\n", argv[2]);
    return 1;
  }
  printf("%.0f %.0f\n", shown, painted);
  return 0;
}
