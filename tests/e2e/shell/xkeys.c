/* Types a key combination into the top-level window of a process as real X input (XTest), so that
 * it travels the window system's whole way: window, accelerators, web view. WebDriver's own key
 * actions go straight to the page and would skip the menu's keys.
 *   xkeys PID ctrl+w [TITLE]   (modifiers ctrl, shift, alt; the key as an X keysym name; with a title,
 *                               the process's shown window of that title, such as a dialog) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int has_title(Display *display, Window window, const char *title) {
  if (title == NULL) return 1;
  char *name = NULL;
  int same = XFetchName(display, window, &name) && name != NULL && strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

static Window find_window(Display *display, Window window, Atom pid_atom, unsigned long pid, const char *title) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *value = NULL;
  XWindowAttributes attributes;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &value) == Success && value != NULL) {
    unsigned long found = count == 1 ? *(unsigned long *)value : 0;
    XFree(value);
    if (found == pid && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        has_title(display, window, title))
      return window;
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  Window result = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && result == 0; ++i) result = find_window(display, children[i], pid_atom, pid, title);
    if (children) XFree(children);
  }
  return result;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: xkeys PID ctrl+w [TITLE]\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "xkeys: no display\n");
    return 1;
  }
  Window window = find_window(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False),
                              strtoul(argv[1], NULL, 10), argc == 4 ? argv[3] : NULL);
  if (window == 0) {
    fprintf(stderr, "xkeys: no shown window of process %s\n", argv[1]);
    return 1;
  }
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  usleep(100000);

  KeyCode keys[8];
  int n = 0;
  char *combination = strdup(argv[2]);
  for (char *part = strtok(combination, "+"); part != NULL && n < 8; part = strtok(NULL, "+")) {
    const char *name = strcmp(part, "ctrl") == 0 ? "Control_L" : strcmp(part, "shift") == 0 ? "Shift_L"
                     : strcmp(part, "alt") == 0 ? "Alt_L" : part;
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
    if (code == 0) {
      fprintf(stderr, "xkeys: unknown key %s\n", part);
      return 1;
    }
    keys[n++] = code;
  }
  for (int i = 0; i < n; ++i) XTestFakeKeyEvent(display, keys[i], True, CurrentTime);
  for (int i = n - 1; i >= 0; --i) XTestFakeKeyEvent(display, keys[i], False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
