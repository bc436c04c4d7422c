// Quick capture's native side on stand-in windows: where a press puts the window, what the first and
// later presses do, the page's two commands, and a shortcut that cannot be had.
#include "features/quick_capture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/identity.h"
#include "framework/global_shortcut.h"
#include "framework_fakes.h"

namespace halvi::features {
namespace {

using framework::ShortcutState;
using testing::FakeApp;
using testing::FakeWindow;
using Calls = std::vector<std::string>;

// app lists only main at first; quick exists as an object but stays unlisted until
// quick_capture_exists(), which stands for the time after the window was built. app.windows_ holds
// the addresses of the sibling members, so a Windows has to stay where it was constructed.
struct Windows {
  FakeWindow main{std::string(config::kMainWindowLabel)};
  FakeWindow quick{std::string(config::kQuickCaptureWindowLabel)};
  FakeApp app;
  Windows() { app.windows_ = {&main}; }
  void quick_capture_exists() { app.windows_.push_back(&quick); }
};

TEST(QuickCapturePosition, PutsThePointerOnTheMiddleWithoutLeavingTheScreen) {
  // The window is 420 by 300, so its corner lies 210 left of and 150 above the pointer:
  // 1000-210=790 and 600-150=450. A negative result becomes 0 on each axis by itself: (-300, 500)
  // gives -510, held at 0, and 350. (210, 150) lands on 0, 0 exactly.
  const struct {
    int x, y, left, top;
  } cases[] = {{1000, 600, 790, 450}, {100, 80, 0, 0}, {-300, 500, 0, 350}, {210, 150, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(quick_capture_position(c.x, c.y), (std::pair{c.left, c.top})) << c.x << "," << c.y;
  }
}

TEST(QuickCaptureShortcut, TheFirstPressBuildsTheWindowHiddenAndShowsNothing) {
  Windows w;
  show_quick_capture_at_cursor(w.app, ShortcutState::pressed);
  ASSERT_EQ(w.app.created.size(), 1u);
  const framework::WindowConfig& built = w.app.created[0];
  EXPECT_EQ(built.label, "quick-capture");
  EXPECT_EQ(built.url, "index.html?window=quick-capture");
  EXPECT_EQ(built.title, "Quick Capture");
  EXPECT_EQ(std::pair(built.width, built.height), std::pair(420, 300));
  EXPECT_TRUE(built.center && built.transparent && built.always_on_top);
  EXPECT_FALSE(built.visible || built.resizable || built.decorations || built.create_at_start);
  EXPECT_TRUE(w.main.events.empty()) << "no reset before the page exists";
  EXPECT_TRUE(w.main.calls.empty());
}

TEST(QuickCaptureShortcut, ALaterPressMovesResetsShowsFocusesAndSendsTheMainWindowBack) {
  Windows w;
  w.quick_capture_exists();
  w.app.cursor = std::pair{1000, 600};
  show_quick_capture_at_cursor(w.app, ShortcutState::pressed);
  EXPECT_TRUE(w.app.created.empty());
  EXPECT_EQ(std::pair(w.quick.geometry().x, w.quick.geometry().y), std::pair(790, 450));
  // Only the position flag is passed: a press moves the window and leaves its size alone.
  EXPECT_EQ(w.quick.applied_flags, framework::kStatePosition);
  ASSERT_EQ(w.quick.events.size(), 1u);
  EXPECT_EQ(w.quick.events[0], (std::pair<std::string, framework::Json>{"quick-capture-show", nullptr}));
  EXPECT_EQ(w.quick.calls, (Calls{"show", "focus"}));
  EXPECT_EQ(w.main.calls, (Calls{"lower"}));

  // No pointer position: shown where it was.
  w.app.cursor.reset();
  // The first press left the position flag set; once cleared, it can show that this press applied
  // no geometry at all.
  w.quick.applied_flags = 0;
  show_quick_capture_at_cursor(w.app, ShortcutState::pressed);
  EXPECT_EQ(w.quick.applied_flags, 0u);
  // Calls add up over both presses, two each, so 4 means shown and focused again.
  EXPECT_EQ(w.quick.calls.size(), 4u);

  show_quick_capture_at_cursor(w.app, ShortcutState::released);
  EXPECT_EQ(w.quick.calls.size(), 4u) << "a release does nothing";
}

TEST(QuickCaptureCommands, ShowAndCloseActOnTheWindowAndAnswerNullWithoutOne) {
  Windows w;
  EXPECT_TRUE(show_quick_capture(w.app).ok());
  EXPECT_TRUE(close_quick_capture(w.app).ok());
  EXPECT_TRUE(w.main.calls.empty()) << "no window, nothing happens";

  w.quick_capture_exists();
  EXPECT_TRUE(show_quick_capture(w.app).ok());
  EXPECT_EQ(w.quick.calls, (Calls{"show", "focus"}));
  EXPECT_EQ(w.main.calls, (Calls{"lower"}));
  EXPECT_TRUE(close_quick_capture(w.app).ok());
  EXPECT_TRUE(close_quick_capture(w.app).ok()) << "already hidden";
  EXPECT_FALSE(w.quick.is_visible());
}

TEST(QuickCaptureShortcut, RegistersTheShortcutOrWarnsAndGoesOn) {
  Windows w;
  std::ostringstream warnings;
  register_quick_capture_shortcut(w.app, warnings);
  EXPECT_EQ(w.app.shortcuts.count("CommandOrControl+Shift+Space"), 1u);
  EXPECT_EQ(warnings.str(), "");

  Windows taken;
  taken.app.shortcut_refusal = "the keys <Ctrl><Shift>space are taken by another application";
  register_quick_capture_shortcut(taken.app, warnings);
  // The stream is shared with the run above, which wrote nothing, so this exact text is all of the
  // second run's output. The reason for the refusal is appended to the message, and the call
  // returns normally.
  EXPECT_EQ(warnings.str(),
            "Warning: could not register the quick-capture shortcut CommandOrControl+Shift+Space: the keys "
            "<Ctrl><Shift>space are taken by another application\n");
}

TEST(ParseShortcut, ReadsModifiersAndOneKey) {
  using framework::parse_shortcut;
  using framework::Shortcut;
  // The first flag is set by CommandOrControl, Ctrl and Cmd alike, the second by Shift, the last
  // two by alt and super. The key is stored in lower case (F5 becomes f5), and Return as enter.
  EXPECT_EQ(parse_shortcut("CommandOrControl+Shift+Space"), (Shortcut{true, true, false, false, "space"}));
  EXPECT_EQ(parse_shortcut("alt+super+F5"), (Shortcut{false, false, true, true, "f5"}));
  EXPECT_EQ(parse_shortcut("Ctrl+K"), (Shortcut{true, false, false, false, "k"}));
  EXPECT_EQ(parse_shortcut("Cmd+Return"), (Shortcut{true, false, false, false, "enter"}));
  // In order: nothing at all, no key, an empty part between two pluses, two keys, a name that is
  // neither modifier nor key, a function key out of range, and an empty part after the last plus.
  for (const char* refused : {"", "Ctrl+Shift", "Ctrl++Space", "Space+K", "Ctrl+Hyper", "Ctrl+F25", "Shift+Space+"}) {
    EXPECT_EQ(parse_shortcut(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace halvi::features
