// The built-in configuration: identity, windows, policy, bundle data, package facts.

#include <gtest/gtest.h>

#include "config/frontend_assets.h"
#include "config/generated_context.h"

namespace {

using kalvo_lib::config::generated_context;

TEST(BuiltInConfiguration, IdentityPolicyAndBundleDataAreTheProgramsOwn) {
  const kfw::AppConfig c = kalvo_lib::config::app_config();
  EXPECT_EQ(c.product_name, "KALVO");
  EXPECT_EQ(c.version, "0.4.0");
  EXPECT_EQ(c.identifier, "com.kalvo.system");
  ASSERT_TRUE(c.security.csp);
  EXPECT_EQ(c.security.csp->size(), 199u);
  EXPECT_EQ(
      *c.security.csp,
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
      "data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action "
      "'none'; frame-ancestors 'none'");
  EXPECT_FALSE(c.security.csp_additions.disabled);
  EXPECT_TRUE(c.security.csp_additions.disabled_directives.empty());
  EXPECT_FALSE(c.security.headers);
  EXPECT_EQ(c.dev_url, "http://localhost:3000/");
  EXPECT_EQ(c.frontend_dist, "../gui/public");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_EQ(c.license_file, "installer/LICENSE-fr.rtf");
  EXPECT_TRUE(c.plugins.empty());
}

TEST(BuiltInConfiguration, MainThenSplashWithTheirOwnSettings) {
  const kfw::AppConfig c = kalvo_lib::config::app_config();
  ASSERT_EQ(c.windows.size(), 2u);
  const kfw::WindowSettings& main = c.windows[0];
  const kfw::WindowSettings& splash = c.windows[1];
  struct Row {
    const char* field;
    std::string main, splash;
  };
  auto s = [](const kfw::WindowSettings& w, const char* f) -> std::string {
    const std::string k = f;
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    auto opt = [](const std::optional<double>& v) {
      return v ? std::to_string(static_cast<int>(*v)) : "none";
    };
    if (k == "label") return w.label;
    if (k == "create") return b(w.create);
    if (k == "url") return w.url;
    if (k == "drag_drop_enabled") return b(w.drag_drop_enabled);
    if (k == "center") return b(w.center);
    if (k == "size") return std::to_string(w.width) + "x" + std::to_string(w.height);
    if (k == "min") return opt(w.min_width) + "x" + opt(w.min_height);
    if (k == "title") return w.title;
    if (k == "maximized") return b(w.maximized);
    if (k == "visible") return b(w.visible);
    if (k == "background") return w.background_color == kfw::Rgba{0, 0, 0, 255} ? "black" : "other";
    return "?";
  };
  const Row rows[] = {
      {"label", "main", "splashscreen"},
      {"create", "false", "true"},
      {"url", "index.html", "/splashscreen.html"},
      {"drag_drop_enabled", "false", "true"},
      {"center", "true", "true"},
      {"size", "1400.000000x900.000000", "800.000000x600.000000"},
      {"min", "600x480", "nonexnone"},
      {"title", "KALVO", "KALVO"},
      {"maximized", "true", "true"},
      {"visible", "false", "true"},
      {"background", "black", "black"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(s(main, r.field), r.main) << r.field;
    EXPECT_EQ(s(splash, r.field), r.splash) << r.field;
  }
  // Every other setting keeps the framework's default, the same in both windows.
  for (const kfw::WindowSettings* w : {&main, &splash}) {
    EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable && w->decorations &&
                w->focus && w->focusable);
    EXPECT_FALSE(w->transparent || w->always_on_top || w->content_protected || w->skip_taskbar ||
                 w->without_redirection_bitmap);
    EXPECT_FALSE(w->x || w->max_width);
  }
}

TEST(PackageDetails, VersionZeroFourZeroAndTheDescription) {
  const kfw::PackageDetails p = kalvo_lib::config::package_details();
  EXPECT_EQ(p.name, "KALVO");
  EXPECT_EQ(p.version, (kfw::SemVer{0, 4, 0, "", ""}));
  EXPECT_EQ(p.version.to_string(), "0.4.0");
  EXPECT_EQ(std::string(p.description).size(), 88u);
  EXPECT_STREQ(
      p.description,
      "KALVO — console d'orchestration multi-agents confidentielle (traitement IA en Suisse).");
  EXPECT_STREQ(p.source_package, "kalvo");
}

TEST(SemVer, ParsesOnlyWellFormedVersions) {
  EXPECT_EQ(kfw::SemVer::parse("1.2.3-rc.1+b5")->to_string(), "1.2.3-rc.1+b5");
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1..3"})
    EXPECT_FALSE(kfw::SemVer::parse(bad)) << bad;
}

TEST(GeneratedContext, CarriesConfigPackageFolderIconAndThePermissionAuthority) {
  kfw::AppContext ctx = kalvo_lib::config::generated_context(kalvo_lib::config::FRONTEND_ASSETS);
  EXPECT_EQ(ctx.config.windows.at(0).label, "main");
  EXPECT_EQ(ctx.package.version.to_string(), "0.4.0");
  ASSERT_TRUE(ctx.assets);
  EXPECT_EQ(ctx.assets->size(), kalvo_lib::config::FRONTEND_ASSETS.size());
  // This test program carries the icon resource: the system's icon size under Wine is 32.
  ASSERT_TRUE(ctx.default_window_icon);
  EXPECT_EQ(ctx.default_window_icon->width, 32u);
  EXPECT_EQ(ctx.default_window_icon->rgba.size(), 32u * 32u * 4u);
  // The table itself is tested in permission_table_test.cpp.
  EXPECT_EQ(ctx.authority.table().grants_by_command.size(), 97u);
  EXPECT_EQ(ctx.authority.manifests().size(), 13u);
}

TEST(DefaultIcon, SizeIsTheSystemsLargeIconSizeOr32) {
  const std::pair<int, int> cases[][2] = {{{32, 32}, {32, 32}},
                                          {{48, 48}, {48, 48}},
                                          {{0, 0}, {32, 32}},
                                          {{-5, 64}, {32, 64}},
                                          {{1, 0}, {1, 32}}};
  for (const auto& c : cases)
    EXPECT_EQ(kalvo_lib::config::default_icon_size(c[0].first, c[0].second), c[1])
        << c[0].first << "," << c[0].second;
}

}  // namespace
