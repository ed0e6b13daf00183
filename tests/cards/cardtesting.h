#pragma once

#include "support/cardimage.h"
#include "support/logcapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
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

// The messages of the syslog lines captured so far, without the seconds since
// start that lead each line; a level tag ("[debug]", "[warning]") stays, so
// information lines read exactly as the card wrote them.
inline QStringList messages(const testsupport::LogCapture& log)
{
    QStringList found;
    for (const QString& line : log.lines())
        found.append(line.section(QStringLiteral("] "), 1));
    return found;
}
