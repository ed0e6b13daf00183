#pragma once

#include "support/cardimage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtGlobal>
#include <ostream>
#include <stdexcept>
#include <string>

// The text of the parse error that building a CardT from the image throws,
// or "no error".
template <typename CardT>
std::string parseError(const QJsonObject& image)
{
    try {
        CardT card(image);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

inline QJsonObject dataOf(const QJsonObject& image)
{
    return image.value(QStringLiteral("data")).toObject();
}

// Readable failure messages for whole images.
inline void PrintTo(const QJsonObject& object, std::ostream* os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Collects the log lines written while it lives (one thread only).
class LogCapture
{
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handle); captured().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const { return captured(); }

private:
    static QStringList& captured()
    {
        static QStringList lines;
        return lines;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { captured().append(text); }

    QtMessageHandler m_previous = nullptr;
};
