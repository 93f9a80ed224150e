#pragma once

#include <windows.h>

namespace vukro {

/// Makes the console's break wait while breaks are held (HoldBreaks). False
/// when the break was dropped meanwhile (DiscardHeldBreaks): it must then
/// end nothing.
bool AwaitBreakRelease();

/// True while a break waits for the holds to end (what ReleaseBreaks waits
/// on, and a test that sends a break can wait for).
bool BreakWaiting();

/// The console control handler that InstallKeyboardBreak installs, for a
/// test to call as Windows would, on a thread of its own.
BOOL WINAPI OnConsoleControl(DWORD event);

}  // namespace vukro
