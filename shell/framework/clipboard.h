// The desktop's clipboard, for what a page's paste event does not carry: WebKitGTK hands a page
// no file for a picture copied as image data (an image viewer's Copy), only its text.
#pragma once

#include <optional>
#include <string>

namespace halvi::framework {

struct ClipboardImage {
  std::string mime;   // "image/png"
  std::string bytes;  // the picture, encoded as `mime` says
};

// The picture the clipboard holds now, as PNG; nullopt when it holds none. Blocks the calling
// thread while the main thread asks the clipboard's owner; never call it on the main thread (it
// answers nullopt there), whose loop that request needs.
std::optional<ClipboardImage> blocking_read_clipboard_image();

}  // namespace halvi::framework
