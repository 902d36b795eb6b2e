// Start-up steps of the program and its message log.
#pragma once

#include <QString>
#include <QtGlobal>

// Process-wide message handler: appends the line to application.log in the
// working directory (opened anew for every message) and echoes it to
// standard error.
void customMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

namespace halvo::startup {

// The line written to application.log (and standard error) for a message:
// "Debug: ...", "Warning: ...", "Critical: ...", "Fatal: ...", "Info: ...";
// an unknown type gives an empty line.
QString messageLogLine(QtMsgType type, const QString& message);

// Empties the temporary work folder at start: the files directly inside it
// (hidden names stay, but for the stale temporaries of killed saves), then
// every subfolder with its contents. Only entries of that folder are touched;
// links are removed, never followed.
void clearTempWorkFolder(const QString& folder);

// Creates "<launch directory>/log" with any missing parents.
void createLogFolder(const QString& launchDir);

// The program's look: the application font ("Microsoft YaHei UI Light",
// 10 pt) and, when present in the working directory, the dark style sheet
// "./QDarkStyleSheet/qdarkstyle/dark/darkstyle.qss" with its compiled
// pictures (darkstyle.rcc beside it).
void applyProgramLook();

}  // namespace halvo::startup
