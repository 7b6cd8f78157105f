// The built-in configuration, filled in the order the framework reads it.

#include "config/generated_context.h"

#include <stdexcept>

#include "config/permission_table.h"
#include "framework/url.h"

namespace kalvo_lib::config {

// App::run_return makes windows only from settings whose create flag is true, so this entry yields
// none by itself.
kfw::WindowSettings main_window_settings() {
  kfw::WindowSettings w;
  w.label = std::string(MAIN_WINDOW_LABEL);
  w.create = false;  // built hidden by the start-up hook
  w.url = "index.html";
  w.drag_drop_enabled = false;
  w.center = true;
  w.width = 1400;
  w.height = 900;
  w.min_width = 600;
  w.min_height = 480;
  w.title = "KALVO";
  w.maximized = true;
  w.visible = false;
  w.background_color = kfw::Rgba{0, 0, 0, 255};
  return w;
}

// The window that App::run_return makes itself, before the start-up hook and the Ready event, and
// visible from the start.
kfw::WindowSettings splash_window_settings() {
  kfw::WindowSettings w;
  w.label = std::string(SPLASH_WINDOW_LABEL);
  w.create = true;
  w.url = "/splashscreen.html";
  w.drag_drop_enabled = true;
  w.center = true;
  w.width = 800;
  w.height = 600;
  w.title = "KALVO";
  w.maximized = true;
  w.visible = true;
  w.background_color = kfw::Rgba{0, 0, 0, 255};
  return w;
}

kfw::AppConfig app_config() {
  kfw::AppConfig c;
  c.product_name = "KALVO";
  c.version = std::string(APP_VERSION);
  c.identifier = std::string(APP_IDENTIFIER);
  c.windows.reserve(2);
  c.windows.push_back(main_window_settings());
  c.windows.push_back(splash_window_settings());
  c.security.csp = std::string(CONTENT_SECURITY_POLICY);
  // Going through the parser stores the address in the form href() gives, and a text it rejects
  // throws instead of reaching the configuration.
  auto dev = kfw::Url::parse("http://localhost:3000/");
  if (!dev) throw std::runtime_error("development address does not parse");
  c.dev_url = dev->href();
  c.frontend_dist = "../gui/public";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.license_file = "installer/LICENSE-fr.rtf";
  return c;
}

kfw::PackageDetails package_details() {
  kfw::PackageDetails p;
  p.name = "KALVO";
  auto version = kfw::SemVer::parse(APP_VERSION);
  if (!version) throw std::runtime_error("package version does not parse");
  p.version = *version;
  // data() gives a terminated string here only because both views span whole literals; a view of
  // part of a text would run on past its end.
  p.authors = PACKAGE_AUTHORS.data();
  p.description = PACKAGE_DESCRIPTION.data();
  p.source_package = "kalvo";
  return p;
}

// Each side is judged alone, so (0, 48) gives (32, 48). GetSystemMetrics reports failure as 0,
// which the fallback therefore covers.
std::pair<int, int> default_icon_size(int system_cx, int system_cy) noexcept {
  return {system_cx < 1 ? 32 : system_cx, system_cy < 1 ? 32 : system_cy};
}

kfw::AppContext generated_context(kfw::EmbeddedAssets assets) {
  kfw::AppContext ctx;
  ctx.config = app_config();
  // On the heap the folder keeps its address when the context is moved. Builder::build relies on a
  // steady address, since it hands the raw pointer to the runtime's asset source.
  auto boxed = std::make_unique<kfw::EmbeddedAssets>(std::move(assets));
  ctx.default_window_icon = load_default_window_icon();
  ctx.package = package_details();
  // The manifests and the table, then the authority built from them.
  ctx.authority = permission_authority();
  ctx.assets = std::move(boxed);
  return ctx;
}

}  // namespace kalvo_lib::config
