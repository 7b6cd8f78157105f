#pragma once
// What a window's page was asked to run, as the page driver recorded it.

#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.h"
#include "framework/webview_driver.h"
#include "framework/window.h"

inline std::vector<std::string> scripts_in(const kfw::AppHandle& h, std::string_view label) {
  std::vector<std::string> out;
  const auto w = h.get_webview_window(label);
  if (!w) return out;
  (void)w->with_webview([&](kfw::WebView& view) {
    for (const auto& s : kfw::PageDriver(view).evaluated_scripts()) out.push_back(s.script);
  });
  return out;
}
