// The program's own `run`, timed: writes "<hook entry ms> <splash created ms>" into the
// file named by its argument, then exits with 0 from the hook.
#include <windows.h>

#include <cstdio>
#include <optional>

#include "shell/startup.h"
#include "since_start.h"

namespace {
std::optional<double> splash_created;
std::wstring out_file;
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR out, int) {
  out_file = out;
  kalvo_lib::shell::RunOptions options;
  // The splash window's first event comes while it is being created (its first size).
  options.observer = [](const kfw::AppHandle&, const kfw::RunEvent& e) {
    const auto* w = std::get_if<kfw::WindowEvent>(&e);
    if (w && w->label == "splashscreen" && !splash_created)
      splash_created = ms_since_process_start();
  };
  options.at_setup_entry = [](kfw::App& app) {
    const double entry = ms_since_process_start();
    if (FILE* f = _wfopen(out_file.c_str(), L"w")) {
      std::fprintf(f, "%.3f %.3f\n", entry, splash_created.value_or(-1));
      std::fclose(f);
    }
    app.handle().exit(0);
  };
  kalvo_lib::shell::run_with(std::move(options));
}
