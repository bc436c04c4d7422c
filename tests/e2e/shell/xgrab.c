/* Holds a key combination system-wide, as another application would, until it is killed:
 *   xgrab ctrl+shift+space   (prints "grabbed" once it holds the keys with every lock variant) */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: xgrab MODIFIERS+KEY\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  unsigned int modifiers = 0;
  char *spec = strdup(argv[1]);
  char *key = spec;
  for (char *part = strtok(spec, "+"); part != NULL; part = strtok(NULL, "+")) {
    if (strcmp(part, "ctrl") == 0) modifiers |= ControlMask;
    else if (strcmp(part, "shift") == 0) modifiers |= ShiftMask;
    else if (strcmp(part, "alt") == 0) modifiers |= Mod1Mask;
    else key = part;
  }
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
  if (code == 0) return 1;
  const Window root = DefaultRootWindow(display);
  /* NumLock is Mod2 on these servers; CapsLock is Lock. */
  const unsigned int locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (int i = 0; i < 4; i++) XGrabKey(display, code, modifiers | locks[i], root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  printf("grabbed\n");
  fflush(stdout);
  for (;;) pause();
}
