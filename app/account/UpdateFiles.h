// The files of the update flow, all in the working directory (the program
// folder): the downloaded archive "update.zip" and the update script
// "upgrade.bat", which is not part of the program.
#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

namespace halvo::update {

inline constexpr const char* kArchiveName = "update.zip";
inline constexpr const char* kScriptName = "upgrade.bat";

// Only an https address is fetched (with the TLS layer's default checks).
bool isDownloadUrlAllowed(const QUrl& url);

// Writes the archive whole: the bytes go to a temporary file beside it that
// replaces "update.zip" only once everything is written, so a failed write
// leaves no partial archive and an earlier one untouched. False when the
// archive could not be written.
bool writeArchive(const QByteArray& bytes);

// Absolute path of the update script in the working directory.
QString scriptPath();

// Starts the update script detached, by its absolute path, with no arguments,
// in the working directory; no shell is involved. Nothing looks at the
// result: a missing script simply does not run.
void startScript();

}  // namespace halvo::update
