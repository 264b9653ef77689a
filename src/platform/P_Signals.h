#pragma once
// SIGINT and SIGTERM delivered as a call on the GUI thread, so a program without a window can
// close the way its main window closes.
#include <functional>

namespace Signals {
// Installs the handlers; onTerminate runs on the GUI thread after each signal.
bool OnTerminate(std::function<void()> onTerminate);
} // namespace Signals
