#pragma once
// The framework's command vocabulary: the core areas and the plugins it ships, each with
// the commands it knows and those its default permission set allows. Command keys are
// "plugin:<plugin>|<command>" for core areas and plugins alike.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kfw {

struct CommandArea {
  std::string_view manifest;  // "core:window", "dialog"
  std::string_view plugin;    // the plugin part of the key: "window", "dialog"
  std::span<const std::string_view> commands;
  // What the area's default set allows; the dialog and file-access plugins build theirs
  // otherwise (manifests.cpp).
  std::span<const std::string_view> defaults;
};

// The nine core areas, in manifest-name order.
[[nodiscard]] std::span<const CommandArea> core_areas() noexcept;
// The three plugins an application may register: "dialog", "fs", "shell".
[[nodiscard]] std::span<const CommandArea> plugin_areas() noexcept;
// The area of a plugin name (core or registered plugin); absent when none has that name.
[[nodiscard]] const CommandArea* area_of(std::string_view plugin) noexcept;
[[nodiscard]] bool knows_command(const CommandArea& area, std::string_view command) noexcept;

[[nodiscard]] std::string command_key(std::string_view plugin, std::string_view command);
struct CommandKey {
  std::string_view plugin;
  std::string_view command;
};
// The parts of "plugin:<plugin>|<command>"; absent for any other text.
[[nodiscard]] std::optional<CommandKey> split_command_key(std::string_view key) noexcept;

}  // namespace kfw
