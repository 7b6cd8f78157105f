#pragma once
// How every boot failure ends, and the one way the main window becomes visible.

#include <atomic>
#include <filesystem>
#include <string_view>

#include "framework/app_handle.h"

namespace kalvo_lib::shell {

// Set just before the main web view is sent to the boot-failure page; taken by whichever
// of the page-load guard and the watchdog comes first.
extern std::atomic<bool> ERROR_PAGE_PENDING;

// Logs the failure, sends the hidden main window to the boot-failure page with the code,
// the reason and the launch log's path, and makes sure the window is revealed. Callable
// from any thread; returns once the navigation has been asked for.
void afficher_erreur_demarrage(const kfw::AppHandle& app, std::string_view code,
                               std::string_view raison, const std::filesystem::path& log_folder);

// Maximizes, shows and focuses the main window, tells its page, closes the splash window.
// Callable from any thread, any number of times.
void reveal_main_window(const kfw::AppHandle& app);

}  // namespace kalvo_lib::shell
