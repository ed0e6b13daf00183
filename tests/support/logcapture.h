#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// Records every log line written while it lives (one instance at a time), so a test can
// check the program's warnings by their exact text.
//
//   testsupport::LogCapture log;
//   ...
//   EXPECT_TRUE(log.has(QtWarningMsg, "[boardman-lcd] Received malformed data on topic: x"));
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool has(QtMsgType type, const QString& line) const;
    bool anyContains(const QString& text) const;
    // Lines of one level (QtWarningMsg, QtCriticalMsg, ...).
    QStringList lines(QtMsgType type) const;
    int size() const;
    void clear();

private:
    QtMessageHandler mPrevious = nullptr;
};

}  // namespace testsupport
