/*
 * Runs ffmpeg synchronously on a lavfi sine source, writing WAV and overwriting any file at path.
 */
#include "support/tone.h"

#include <QProcess>
#include <QStringList>

namespace testsupport {

bool makeTone(const QString& path, double seconds, int frequency)
{
    const QString source = QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds);
    // execute yields ffmpeg's exit code, negative when it fails to start or crashes: only 0
    // counts.
    return QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                             {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                              QStringLiteral("lavfi"), QStringLiteral("-i"), source, QStringLiteral("-f"),
                              QStringLiteral("wav"), QStringLiteral("-y"), path})
           == 0;
}

}  // namespace testsupport
