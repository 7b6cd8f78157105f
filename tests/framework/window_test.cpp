// Web-view windows as real Win32 windows: what their settings make of them, the window
// requests, icons, and the web view each of them owns.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <thread>

#include "app_fixture.h"
#include "framework/app.h"
#include "framework/webview_driver.h"
#include "test_support.h"

namespace {

using kfw_test::context;
using kfw_test::window;
using kfw_test::with_running_app;

// The tests open real windows through a running app and compare what Win32 reports with the
// settings or requests behind them. Each body gets an app handle, looks windows up by label and
// reads their state or native handle. Requests and page scripts pass through the app's loop, so
// several tests depend on the order in which queued work runs. Icon tests follow one handle from
// pixels to the window messages that return it. The last test builds a window at run time and
// watches its navigation handler.
LONG style_of(HWND h) { return ::GetWindowLongW(h, GWL_STYLE); }

TEST(WindowSettings, ShapeTheWin32Window) {
  kfw::WindowSettings plain = window("plain");
  plain.width = 640;
  plain.height = 480;
  plain.title = "Fenêtre été";
  kfw::WindowSettings hidden = window("hidden", true, false);
  kfw::WindowSettings maxed = window("maxed");
  maxed.maximized = true;
  // The minimum size is set on a window that cannot be resized, so the limit is checked apart from
  // the sizing border.
  kfw::WindowSettings fixed = window("fixed");
  fixed.resizable = false;
  fixed.min_width = 600;
  fixed.min_height = 480;
  kfw::WindowSettings bare = window("bare");
  bare.decorations = false;
  bare.center = true;
  bare.width = 400;
  bare.height = 300;
  bare.drag_drop_enabled = false;

  with_running_app({plain, hidden, maxed, fixed, bare}, [](const kfw::AppHandle& h) {
    // Each call looks the window up again and takes a new reading, so no earlier state is reused.
    auto state = [&](const char* label) { return h.get_webview_window(label)->state().value(); };
    auto hwnd = [&](const char* label) { return h.get_webview_window(label)->hwnd().value(); };

    const auto p = state("plain");
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(p.client.right - p.client.left, 640);  // 96 DPI: logical = physical
    EXPECT_EQ(p.client.bottom - p.client.top, 480);
    EXPECT_EQ(p.title, L"Fenêtre été");
    EXPECT_TRUE(style_of(hwnd("plain")) & WS_THICKFRAME);
    // Files dropped onto the window reach it only where the settings allow it.
    EXPECT_TRUE(::GetWindowLongPtrW(hwnd("plain"), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_FALSE(::GetWindowLongPtrW(hwnd("bare"), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

    EXPECT_FALSE(state("hidden").visible);
    EXPECT_TRUE(state("maxed").maximized);

    EXPECT_FALSE(style_of(hwnd("fixed")) & WS_THICKFRAME);
    MINMAXINFO mm{};
    ::SendMessageW(hwnd("fixed"), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
    // The settings give a minimum client size, while Windows tracks the outer size.
    // AdjustWindowRectEx grows the 600 by 480 rectangle by the frame of this window's style and
    // may move left and top below zero, so the width is right minus left and not just right.
    RECT want{0, 0, 600, 480};
    ::AdjustWindowRectEx(&want, static_cast<DWORD>(style_of(hwnd("fixed"))), FALSE, 0);
    EXPECT_EQ(mm.ptMinTrackSize.x, want.right - want.left);
    EXPECT_EQ(mm.ptMinTrackSize.y, want.bottom - want.top);

    const auto b = state("bare");
    EXPECT_TRUE(style_of(hwnd("bare")) & WS_POPUP);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so this fails if either one is left on
    // the window.
    EXPECT_FALSE(style_of(hwnd("bare")) & WS_CAPTION);
    // The size member must be filled in before the call, or GetMonitorInfoW fails.
    MONITORINFO mi{sizeof mi};
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    // Centring is measured against the work area, which leaves out the taskbar. The tolerance of 1
    // covers the half pixel that appears when the spare space is odd.
    EXPECT_NEAR((b.outer.left + b.outer.right) / 2.0, (mi.rcWork.left + mi.rcWork.right) / 2.0, 1);
    EXPECT_NEAR((b.outer.top + b.outer.bottom) / 2.0, (mi.rcWork.top + mi.rcWork.bottom) / 2.0, 1);
  });
}

TEST(WindowRequests, HiddenMaximizedWindowShowsMaximizedAndTakesFocus) {
  kfw::WindowSettings w = window("main", true, false);
  w.maximized = true;
  with_running_app({w, window("other")}, [](const kfw::AppHandle& h) {
    auto main = *h.get_webview_window("main");
    EXPECT_FALSE(main.state()->visible);
    // Win32's own maximize command also makes a window visible, so a hidden window needs its
    // maximized state kept until show is called.
    ASSERT_TRUE(main.maximize().ok());
    EXPECT_FALSE(main.state()->visible);  // maximize alone does not reveal
    ASSERT_TRUE(main.show().ok());
    ASSERT_TRUE(main.set_focus().ok());
    const auto s = main.state().value();
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(s.maximized);
    EXPECT_TRUE(s.focused);
    ASSERT_TRUE(main.hide().ok());
    EXPECT_FALSE(main.state()->visible);
  });
}

TEST(WindowRequests, FailOnceTheWindowIsGone) {
  with_running_app({window("a"), window("b")}, [](const kfw::AppHandle& h) {
    // The handle is taken before the window closes and outlives it, so the calls below must report
    // failure through their results.
    auto a = *h.get_webview_window("a");
    ASSERT_TRUE(a.close().ok());
    EXPECT_FALSE(a.show().ok());
    EXPECT_FALSE(a.hwnd().ok());
    EXPECT_FALSE(a.eval("1").ok());
    EXPECT_FALSE(h.get_webview_window("a"));
    // Window "b" stays open, so the count shows that closing "a" removed just that one entry.
    EXPECT_EQ(h.webview_windows().size(), 1u);
  });
}

TEST(WindowRequests, APostedScriptWaitsBehindEarlierRequestsButItsCallerDoesNot) {
  using namespace std::chrono_literals;
  with_running_app({window("main"), window("other")}, [](const kfw::AppHandle& h) {
    auto main = *h.get_webview_window("main");
    ASSERT_TRUE(main.eval("first").ok());
    // The posted task holds the loop until the promise is set, or for 5 s at most, so a failure
    // here cannot hang the run. The future is shared because that makes the lambda copyable.
    std::promise<void> release;
    // The loop is busy with this while the script is posted.
    ASSERT_TRUE(h.post([held = release.get_future().share()] { held.wait_for(5s); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(main.post_eval("second"));
    // The loop is held for up to 5 s, so a caller that waited for its script would go well past
    // this 1 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    release.set_value();
    std::vector<std::string> scripts;
    // This request queues behind "second", so by the time it runs both scripts have been
    // evaluated. It returns after the callback has run, which is why the callback may fill a local
    // by reference.
    ASSERT_TRUE(main.with_webview([&](kfw::WebView& view) {
                      for (const auto& s : kfw::PageDriver(view).evaluated_scripts())
                        scripts.push_back(s.script);
                    })
                    .ok());
    EXPECT_EQ(scripts, (std::vector<std::string>{"first", "second"}));
    // On the loop thread it runs at once, before the task that asked goes on.
    std::size_t seen = 0;
    ASSERT_TRUE(main.with_webview([&](kfw::WebView& view) {
                      EXPECT_TRUE(main.post_eval("third"));
                      // The count is read inside the same callback: "first", "second" and "third"
                      // make 3 only if the nested post ran inline. Had it been queued, the count
                      // here would be 2.
                      seen = kfw::PageDriver(view).evaluated_scripts().size();
                    })
                    .ok());
    EXPECT_EQ(seen, 3u);
    ASSERT_TRUE(main.close().ok());
    // A true result means the script was accepted for the loop, not that it ran. The eval below
    // waits for its outcome and so can report the missing window.
    EXPECT_TRUE(main.post_eval("gone"));  // dropped on the loop: the window no longer exists
    EXPECT_FALSE(main.eval("gone").ok());
  });
}

TEST(WindowIcon, RgbaPixelsBecomeTheWindowsIcon) {
  kfw::Image image;
  image.width = 16;
  image.height = 16;
  // Four bytes per pixel in the order red, green, blue, alpha: 16 * 16 * 4 = 1024 bytes of
  // half-transparent red.
  for (int i = 0; i < 16 * 16; ++i) image.rgba.insert(image.rgba.end(), {255, 0, 0, 128});
  auto icon = kfw::WindowIcon::from_rgba(image);
  ASSERT_TRUE(icon.ok()) << icon.message();
  // GetIconInfo creates new colour and mask bitmaps that belong to the caller, hence the two
  // DeleteObject calls after the checks.
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon->get(), &info));
  BITMAP bm{};
  ::GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);

  with_running_app({window("main")}, [&](const kfw::AppHandle& h) {
    auto main = *h.get_webview_window("main");
    ASSERT_TRUE(main.set_icon(*icon).ok());
    HWND hwnd = main.hwnd().value();
    // Both sizes must return the very handle that was set, not a scaled copy. The icon object is
    // declared outside the app run, so the handle stays valid while the window uses it.
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0)), icon->get());
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0)),
              icon->get());
  });

  // With 1023 bytes left the buffer no longer matches 16 * 16 * 4, and the conversion must refuse
  // it.
  image.rgba.pop_back();
  EXPECT_FALSE(kfw::WindowIcon::from_rgba(image).ok());
  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(kfw::decode_png(junk).ok());
}

TEST(WindowIcon, EveryWindowCarriesTheContextsDefaultIconFromItsCreation) {
  kfw::AppContext ctx = context({window("splashscreen"), window("hidden", true, false)});
  kfw::Image image;
  image.width = image.height = 24;
  image.rgba.assign(24 * 24 * 4, 200);
  ctx.default_window_icon = image;
  kfw_test::run_with_body(kfw::Builder(), std::move(ctx), [](const kfw::AppHandle& h) {
    // The third window is created while the app runs, so the default icon is checked on that path
    // as well as for windows from the context.
    auto builder = kfw::WebviewWindowBuilder::from_config(h, window("built", false, false));
    ASSERT_TRUE(builder.ok());
    ASSERT_TRUE(builder->build().ok());
    ASSERT_EQ(h.webview_windows().size(), 3u);
    HICON shared = nullptr;
    for (const auto& [label, w] : h.webview_windows()) {
      const auto s = w.state().value();
      EXPECT_NE(s.big_icon, nullptr) << label;
      EXPECT_EQ(s.small_icon, s.big_icon) << label;
      // A width of 24 ties the icon to the image in the context, as a stock icon would normally be
      // 16 or 32 wide.
      EXPECT_EQ(kalvo_test::icon_width(s.big_icon), 24) << label;
      if (shared == nullptr) shared = s.big_icon;
      EXPECT_EQ(s.big_icon, shared) << label;  // one icon for all
    }
  });
  // Without one in the context, a window has none of its own.
  with_running_app({window("plain")}, [](const kfw::AppHandle& h) {
    EXPECT_EQ(h.get_webview_window("plain")->state()->big_icon, nullptr);
  });
}

TEST(WindowBuilder, BuildsFromAWorkerWithHandlersThatRunOnTheMainThread) {
  // Taken before the app starts, on the thread that will run its loop, for comparison inside the
  // navigation handler.
  const DWORD main_thread = ::GetCurrentThreadId();
  with_running_app({window("splashscreen")}, [&](const kfw::AppHandle& h) {
    // The handler writes to these locals by reference, so they are declared before the builder and
    // live until the body ends.
    std::vector<std::string> asked;
    bool on_main = true;
    auto builder = kfw::WebviewWindowBuilder::from_config(h, window("main", false, false));
    ASSERT_TRUE(builder.ok());
    // The handler is attached before build, so it is in place for the window's first navigation.
    // Returning false cancels the request.
    builder->on_navigation([&](const kfw::NavigationRequest& r) {
      on_main = on_main && ::GetCurrentThreadId() == main_thread;
      asked.push_back(r.url.href());
      return r.url.href() != "http://127.0.0.1:9/refused";
    });
    auto built = builder->build();
    ASSERT_TRUE(built.ok()) << built.message();
    EXPECT_FALSE(built->state()->visible);
    // A label in use is already refused when the builder is made, before any call to build.
    EXPECT_FALSE(kfw::WebviewWindowBuilder::from_config(h, window("main")).ok());  // label taken

    EXPECT_FALSE(built->navigate("http://127.0.0.1:9/refused").ok());  // reported refused
    EXPECT_EQ(built->url().value(), "about:blank");                    // cancelled: nothing loads
    EXPECT_TRUE(built->eval("window.x=1;").ok());
    EXPECT_TRUE(on_main);
    ASSERT_FALSE(asked.empty());
    // Just the last entry is compared, since the handler may have been asked about earlier
    // navigations too.
    EXPECT_EQ(asked.back(), "http://127.0.0.1:9/refused");
  });
}

}  // namespace
