#include "peers/peerclient.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringList>

namespace peers {

bool readPayload(const QByteArray& data, const QByteArray& topic, const QString& tag, QJsonDocument& doc)
{
    if (data.isEmpty()) {
        doc = QJsonDocument(QJsonObject());
        return true;
    }
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << tag + QStringLiteral("Received malformed data on topic: ")
                                    + QString::fromUtf8(topic);
        return false;
    }
    doc = parsed;
    return true;
}

bool topicMatches(const QString& filter, const QByteArray& topic)
{
    QStringList pieces = filter.split(QLatin1Char('+'));
    for (QString& piece : pieces)
        piece = QRegularExpression::escape(piece);
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(pieces.join(QStringLiteral("[^/]+"))));
    return pattern.match(QString::fromUtf8(topic)).hasMatch();
}

}  // namespace peers
