#pragma once
// The probe's contact with the system: TCP on 127.0.0.1:3000, the server record, files.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/boot_probe.h"

namespace kalvo_lib::launcher {
class BridgeProcesses;
}

namespace kalvo_lib::shell::detail {

// A TCP connection to 127.0.0.1:3000 accepted within the time-out, closed at once
// without sending anything.
[[nodiscard]] bool connect_once(std::chrono::milliseconds connect_timeout);

// Connects, writes the whole request and reads until the server closes. A read error, a
// time-out or a bound (the answer's bytes or its time) ends the reading, and what arrived
// is given all the same; absent when the connection or the write failed.
[[nodiscard]] std::optional<std::string> exchange(std::string_view request,
                                                  const BootProbeLimits& limits);

// Under the lock: absent while the registered child runs or its state cannot be read,
// else the status text of the log ("exit code: ..." or the unregistered text).
[[nodiscard]] std::optional<std::string> dead_server_status(launcher::BridgeProcesses& bridge);

// The whole file, read while another handle may be writing it; absent when unreadable.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace kalvo_lib::shell::detail
