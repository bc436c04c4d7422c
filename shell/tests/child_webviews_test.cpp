#include "features/child_webviews.h"

#include <gtest/gtest.h>

#include "app/command_args.h"
#include "app/dispatch.h"
#include "framework/main_thread.h"
#include "framework_fakes.h"

namespace halvi::features {
namespace {

using framework::Json;
using framework::Outcome;

TEST(ParseWebUrl, AcceptsWebAddressesAndRefusesTheRestWithTheParsersTexts) {
  const struct {
    const char* url;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"https://example.com/a?b=1#c", nullptr},
      {"HTTPS://Example.COM/", nullptr},
      {"  http://127.0.0.1:8080/page  ", nullptr},
      {"http://[::1]:3000/", nullptr},
      {"http://user:secret@example.com/", nullptr},
      {"http:example.com", nullptr},
      {"http://0x7f.1/", nullptr},
      {"file:///etc/passwd", "unsupported URL scheme: file"},
      {"mailto:someone@example.com", "unsupported URL scheme: mailto"},
      {"javascript:alert(1)", "unsupported URL scheme: javascript"},
      {"halvi-app://localhost/index.html", "unsupported URL scheme: halvi-app"},
      {"about:blank", "unsupported URL scheme: about"},
      {"example.com", "relative URL without a base"},
      {"/relative/path", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://user@/", "empty host"},
      {"http://example.com:99999/", "invalid port number"},
      {"http://example.com:80a/", "invalid port number"},
      {"http://1.2.3.999/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[12345::]/", "invalid IPv6 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://a<b.com/", "invalid domain character"},
      // International names are checked as browsers map them.
      {"https://m\xC3\xBCnchen.de/", nullptr},
      {"https://xn--mnchen-3ya.de/", nullptr},
      {"https://\xEF\xBC\xA5xample.com/", nullptr},                     // a full-width E
      {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", nullptr},  // full-width 127.0.0.1
      {"http://\xEF\xBC\x91.2.3.999/", "invalid IPv4 address"},
      {"https://a-.example/", nullptr},
      {"https://ab--cd.example/", nullptr},
      {"https://a\xE2\x80\x8D"
       "b.example/",
       "invalid international domain name"},  // a joiner out of place
      {"https://\xD7\x90"
       "a.example/",
       "invalid international domain name"},  // Hebrew, then Latin
      {"https://xn--a.example/", "invalid international domain name"},
      {"https://\xEF\xBF\xBD.example/", "invalid international domain name"},
      {"https://%F0.example/", "invalid international domain name"},  // not UTF-8 once decoded
      {"https://m\xC3\xBC nchen.de/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_web_url(c.url);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed.ok()) << c.url << ": " << (parsed.ok() ? "" : parsed.error());
    } else {
      ASSERT_FALSE(parsed.ok()) << c.url;
      EXPECT_EQ(parsed.error(), c.error) << c.url;
    }
  }
  EXPECT_EQ(parse_web_url("  https://example.com/a\tb  ").value(), "https://example.com/ab")
      << "the address loaded is the one that was checked";
}

TEST(AllowWebNavigation, AdmitsWebPagesAndTheirFramesOnly) {
  for (const char* url : {"https://example.com/", "HTTP://example.com/", "about:blank", "about:srcdoc",
                          "data:text/html,<p>x</p>", "blob:https://example.com/0d1e"}) {
    EXPECT_TRUE(allow_web_navigation(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "mailto:a@example.com", "tel:+4912345", "halvi-app://localhost/",
                          "halvi://auth/callback", "javascript:alert(1)", "ftp://example.com/", "", "no-scheme"}) {
    EXPECT_FALSE(allow_web_navigation(url)) << url;
  }
}

TEST(FailedPageHtml, SaysSoInOurWordsWithTheAddressAsTextOnly) {
  const std::string page = failed_page_html("https://example.test/a?q=<script>alert(1)</script>&x=\"y\"'z");
  EXPECT_NE(page.find("This page couldn’t be loaded"), std::string::npos);
  EXPECT_NE(page.find("https://example.test/a?q=&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&quot;y&quot;&#39;z"),
            std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(TitleBarHeight, FromThePositionsElseTheHeightsNeverNegative) {
  using Metrics = framework::WindowFrameMetrics;
  const struct {
    Metrics metrics;
    double expected;
    const char* what;
  } cases[] = {
      {Metrics{1.0, 0, 0, std::nullopt, std::nullopt}, 0, "the page area is the whole client area"},
      {Metrics{2.0, 156, 100, 1200, 1256}, 28, "56 physical pixels below the frame at scale 2"},
      {Metrics{2.0, 90, 100, 1200, 1256}, 28, "a negative difference falls back to the heights"},
      {Metrics{2.0, 90, 100, 1256, 1200}, 0, "neither measure gives a positive height"},
      {Metrics{std::nullopt, std::nullopt, std::nullopt, 600, 630}, 30, "no scale reads as 1"},
      {Metrics{}, 0, "nothing could be read"},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(title_bar_height(c.metrics), c.expected) << c.what;
}

TEST(BoundsArgument, AnObjectOrFourNumbersAndTheReadersTexts) {
  const struct {
    Json bounds;
    const char* error;  // nullptr: decodes to 1, 2, 3, 4 (or the fractional case below)
  } cases[] = {
      {{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}, nullptr},
      {{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"radius", 9}}, nullptr},
      {Json::array({1, 2.0, 3, 4}), nullptr},
      {{{"x", 1}, {"y", 2}, {"width", 3}}, "missing field `height`"},
      {{{"x", 1}, {"y", "2"}, {"width", 3}, {"height", 4}}, "invalid type: string \"2\", expected f64"},
      {Json::array({1, 2, 3}), "invalid length 3, expected struct Bounds with 4 elements"},
      {"1,2,3,4", "invalid type: string \"1,2,3,4\", expected struct Bounds"},
  };
  for (const auto& c : cases) {
    const Json args{{"bounds", c.bounds}};
    const auto bounds = app::CommandArgs(args, "webview_set_bounds").required<Bounds>("bounds");
    if (c.error == nullptr) {
      ASSERT_TRUE(bounds.ok()) << c.bounds.dump() << ": " << bounds.error();
      EXPECT_EQ(bounds.value(), (Bounds{1, 2, 3, 4}));
    } else {
      ASSERT_FALSE(bounds.ok()) << c.bounds.dump();
      EXPECT_EQ(bounds.error(), std::string("invalid args `bounds` for command `webview_set_bounds`: ") + c.error);
    }
  }
  const Json odd{{"bounds", {{"x", -5.5}, {"y", 0}, {"width", 0}, {"height", 1e9}}}};
  EXPECT_EQ(app::CommandArgs(odd, "webview_create").required<Bounds>("bounds").value(), (Bounds{-5.5, 0, 0, 1e9}))
      << "values are passed on as they are";
}

// The commands as the page calls them: through the dispatcher, on the main thread, with a window
// whose title bar is 20 logical pixels high.
struct ChildWebViewCommands : ::testing::Test {
  void SetUp() override {
    framework::mark_main_thread();
    main.frame = {1.0, 20, 0, std::nullopt, std::nullopt};
    app.windows_ = {&main, &quick_capture};
  }

  Outcome call(const std::string& command, Json args, framework::Window* from = nullptr) {
    testing::CapturedReply captured;
    framework::Invoke invoke{command, std::move(args), from != nullptr ? *from : main, app, captured.reply()};
    EXPECT_TRUE(app::dispatch_command(invoke)) << command;
    // In order: the answer is there before the dispatcher returns, with no worker in between.
    return captured.outcomes->empty() ? Outcome::failure("no answer yet") : captured.outcomes->front();
  }

  testing::FakeChildView& only_child() {
    EXPECT_EQ(app.children.size(), 1u);
    return *app.children.front();
  }

  testing::FakeWindow main{"main"};
  testing::FakeWindow quick_capture{"quick-capture"};
  testing::FakeApp app;
  const Json rect{{"x", 10}, {"y", 100}, {"width", 300}, {"height", 200}};
};

TEST_F(ChildWebViewCommands, CreateThenReuseKeepsOneChildWithItsRadius) {
  ASSERT_TRUE(call("webview_create", {{"id", "browser-main"}, {"url", "https://example.com/"}, {"bounds", rect}}).ok);
  testing::FakeChildView& child = only_child();
  EXPECT_EQ(child.parent, "main");
  EXPECT_EQ(child.urls, std::vector<std::string>{"https://example.com/"});
  EXPECT_EQ(child.rect, (Bounds{10, 120, 300, 200})) << "the title bar's height is added to y";
  EXPECT_DOUBLE_EQ(child.radius, 16.0);

  ASSERT_TRUE(call("webview_set_corner_radius", {{"id", "browser-main"}, {"radius", 12}}).ok);
  const Outcome again =
      call("webview_create",
           {{"id", "browser-main"}, {"url", "https://example.org/b"}, {"bounds", Json::array({0, 0, 50, 60})}},
           &quick_capture);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(&only_child(), &child) << "no second child, whichever window asks";
  EXPECT_EQ(child.urls.back(), "https://example.org/b");
  EXPECT_EQ(child.rect, (Bounds{0, 0, 50, 60}));
  EXPECT_DOUBLE_EQ(child.radius, 12.0) << "reuse does not reset the corners";
  EXPECT_EQ(child.parent, "main");
}

TEST_F(ChildWebViewCommands, EachCommandFindsItsChildOrSaysNotFound) {
  ASSERT_TRUE(call("webview_create", {{"id", "browser-main"}, {"url", "https://example.com/"}, {"bounds", rect}}).ok);
  ASSERT_TRUE(call("webview_set_visible", {{"id", "browser-main"}, {"visible", false}}).ok);
  EXPECT_FALSE(only_child().visible);
  ASSERT_TRUE(call("webview_set_bounds", {{"id", "browser-main"}, {"bounds", rect}}).ok);
  ASSERT_TRUE(call("webview_navigate", {{"id", "browser-main"}, {"url", "HTTPS://example.com/next"}}).ok);
  EXPECT_EQ(only_child().urls.back(), "HTTPS://example.com/next");

  // "main" is a window's label, not a child's: the windows' own views are never reached.
  for (const char* id : {"nobody", "main", "quick-capture"}) {
    const std::pair<const char*, Json> calls[] = {
        {"webview_navigate", {{"id", id}, {"url", "https://example.com/"}}},
        {"webview_set_bounds", {{"id", id}, {"bounds", rect}}},
        {"webview_set_visible", {{"id", id}, {"visible", true}}},
        {"webview_set_corner_radius", {{"id", id}, {"radius", 16}}},
    };
    for (const auto& [command, args] : calls) {
      EXPECT_EQ(call(command, args).error, std::string("webview '") + id + "' not found") << command;
    }
  }
  EXPECT_TRUE(main.events.empty());
}

TEST_F(ChildWebViewCommands, TheUrlIsCheckedBeforeAnyChildIsTouched) {
  EXPECT_EQ(call("webview_navigate", {{"id", "nobody"}, {"url", "file:///etc/passwd"}}).error,
            "unsupported URL scheme: file");
  EXPECT_EQ(call("webview_navigate", {{"id", "nobody"}, {"url", "example.com"}}).error, "relative URL without a base");
  EXPECT_EQ(call("webview_create", {{"id", "browser-main"}, {"url", "halvi-app://localhost/"}, {"bounds", rect}}).error,
            "unsupported URL scheme: halvi-app");
  EXPECT_TRUE(app.children.empty());
  EXPECT_EQ(call("webview_create", {{"id", "browser-main"}, {"url", "https://example.com/"}}).error,
            "invalid args `bounds` for command `webview_create`: missing field `bounds`");
  EXPECT_EQ(call("webview_create", {{"url", "https://example.com/"}, {"bounds", 3}}).error,
            "invalid args `id` for command `webview_create`: missing field `id`")
      << "arguments decode in order, id first";
}

TEST_F(ChildWebViewCommands, CloseFreesTheIdAndAnUnknownIdIsNoError) {
  EXPECT_TRUE(call("webview_close", {{"id", "nobody"}}).ok);
  ASSERT_TRUE(call("webview_create", {{"id", "browser-main"}, {"url", "https://example.com/"}, {"bounds", rect}}).ok);
  const Outcome closed = call("webview_close", {{"id", "browser-main"}});
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(closed.value, nullptr);
  EXPECT_TRUE(app.children.empty());
  EXPECT_EQ(call("webview_set_visible", {{"id", "browser-main"}, {"visible", true}}).error,
            "webview 'browser-main' not found");
}

TEST_F(ChildWebViewCommands, HandlersReportStartsAndOpenNewWindowsInPlace) {
  ASSERT_TRUE(call("webview_create", {{"id", "browser-main"}, {"url", "https://example.com/"}, {"bounds", rect}}).ok);
  testing::FakeChildView& child = only_child();

  child.handlers.page_started();
  ASSERT_EQ(quick_capture.events.size(), 1u) << "every window hears it";
  EXPECT_EQ(main.events.at(0).first, "webview-page-started:browser-main");
  EXPECT_EQ(main.events.at(0).second, nullptr);

  child.handlers.new_window_requested("https://example.com/popup");
  child.handlers.new_window_requested("mailto:someone@example.com");
  child.handlers.new_window_requested("file:///etc/passwd");
  EXPECT_EQ(child.urls, (std::vector<std::string>{"https://example.com/", "https://example.com/popup"}));

  EXPECT_TRUE(child.handlers.allow_navigation("https://example.com/next"));
  EXPECT_FALSE(child.handlers.allow_navigation("mailto:someone@example.com"));
}

}  // namespace
}  // namespace halvi::features
