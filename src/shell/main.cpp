// Process entry of kalvo.exe.

#include <windows.h>

#include "shell/startup.h"

namespace {
[[noreturn]] void process_main() { kalvo_lib::shell::app_main(); }
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { process_main(); }
