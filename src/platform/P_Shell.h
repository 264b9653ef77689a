#pragma once
// Finding and starting programs: the counterpart of "find the executable for a file" and
// "open a file". Programs start with an argument list, never through a shell.
#include <QString>
#include <QStringList>

namespace Shell {
// The program that runs for text: the text itself when it names an executable file, the
// program of that name on PATH (a Windows-style ".exe" suffix is tried without it too), or the
// desktop's opener (xdg-open) for an existing file of any other kind. Empty when there is none.
QString FindExecutable(const QString& text);

// Starts program (as found by FindExecutable) with arguments, detached. For an existing file
// that is not itself executable, the opener is started with the file as its first argument.
bool Open(const QString& text, const QStringList& arguments);
} // namespace Shell
