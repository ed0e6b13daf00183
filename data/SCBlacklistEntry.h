#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <memory>

// The database service's blacklist entry of a card.
class SCBlacklistEntry
{
public:
    using Ptr = std::shared_ptr<SCBlacklistEntry>;

    // The service's reason code, unchanged; each card validator maps it to a
    // card status of its own format.
    enum BlockReason : int {};

    explicit SCBlacklistEntry(const QJsonObject &json) : mJson(json) {}

    int id() const;
    QString uid() const;             // "smartCardBlacklistUid"
    QDateTime timestamp() const;     // "logDate", "yyyy-MM-ddThh:mm:ss" local time
    int deviceId() const;
    int cardStatus() const;          // "status"
    BlockReason blockReason() const; // "reason"
    int userId() const;

    QString toString() const;

private:
    QJsonObject mJson;
};

Q_DECLARE_METATYPE(SCBlacklistEntry::Ptr)
