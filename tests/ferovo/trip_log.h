#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

// Collects what the trip model logs while it is alive, so a test can check the
// exact lines that the field engineers read in syslog.
class TripLog
{
public:
    TripLog()
    {
        sCurrent = this;
        mPrevious = qInstallMessageHandler(&TripLog::handle);
    }
    ~TripLog()
    {
        qInstallMessageHandler(mPrevious);
        sCurrent = nullptr;
    }
    TripLog(const TripLog&) = delete;
    TripLog& operator=(const TripLog&) = delete;

    QStringList lines(QtMsgType type) const
    {
        QStringList found;
        for (const auto& [lineType, text] : mLines) {
            if (lineType == type)
                found << text;
        }
        return found;
    }
    QStringList all() const
    {
        QStringList found;
        for (const auto& line : mLines)
            found << line.second;
        return found;
    }
    void clear() { mLines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (sCurrent)
            sCurrent->mLines.emplace_back(type, text);
    }

    static inline TripLog* sCurrent = nullptr;
    QtMessageHandler mPrevious = nullptr;
    std::vector<std::pair<QtMsgType, QString>> mLines;
};
