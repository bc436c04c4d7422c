/* What the tests see of the X screen and how they point at it, as a user would:
 *   xscreen shot FILE.ppm        the whole screen as a binary PPM (native widgets included, which a
 *                                WebDriver screenshot of the page leaves out)
 *   xscreen click X Y [BUTTON]   moves the pointer to root coordinates X, Y and clicks (XTest)
 *   xscreen move X Y             moves the pointer there without clicking
 *   xscreen key NAME             presses and releases one key (an X keysym name) wherever the input
 *                                goes now, such as a menu that holds the grab */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int shot(Display *display, const char *path) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage *image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == NULL) {
    fprintf(stderr, "xscreen: cannot read the screen\n");
    return 1;
  }
  FILE *out = fopen(path, "wb");
  if (out == NULL) {
    perror(path);
    return 1;
  }
  fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      unsigned char rgb[3] = {(pixel & image->red_mask) >> 16, (pixel & image->green_mask) >> 8, pixel & image->blue_mask};
      fwrite(rgb, 1, 3, out);
    }
  }
  fclose(out);
  XDestroyImage(image);
  return 0;
}

int main(int argc, char **argv) {
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "xscreen: no display\n");
    return 1;
  }
  int status = 2;
  if (argc == 3 && strcmp(argv[1], "shot") == 0) {
    status = shot(display, argv[2]);
  } else if ((argc == 4 || argc == 5) && (strcmp(argv[1], "click") == 0 || strcmp(argv[1], "move") == 0)) {
    XTestFakeMotionEvent(display, -1, atoi(argv[2]), atoi(argv[3]), CurrentTime);
    if (strcmp(argv[1], "click") == 0) {
      unsigned int button = argc == 5 ? (unsigned int)atoi(argv[4]) : 1;
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    status = 0;
  } else if (argc == 3 && strcmp(argv[1], "key") == 0) {
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
    if (code == 0) {
      fprintf(stderr, "xscreen: unknown key %s\n", argv[2]);
      status = 1;
    } else {
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      status = 0;
    }
  } else {
    fprintf(stderr, "usage: xscreen shot FILE.ppm | click X Y [BUTTON] | move X Y | key NAME\n");
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
