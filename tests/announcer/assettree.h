#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "support/tone.h"

namespace announcertest {

// One stop of a destination file: its code and the keys of its two announcements.
struct StopKeys {
    QJsonValue code;  // the "stopCode" as the file holds it
    std::optional<int> thisStop;
    std::optional<int> nextStop;
};

// An announcement asset tree in a temporary folder, as the OBU's publisher lays it out:
// "route-index.json", "pa.json", numbered destination files and pa/audio/.
class AssetTree
{
public:
    AssetTree() { QDir(mDir.path()).mkpath(QStringLiteral("pa/audio")); }

    QString dir() const { return mDir.path(); }
    QString audioPath(const QString& file) const { return mDir.path() + QStringLiteral("/pa/audio/") + file; }

    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(mDir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void write(const QString& name, const QJsonValue& json) const
    {
        write(name, json.isArray() ? QJsonDocument(json.toArray()).toJson() : QJsonDocument(json.toObject()).toJson());
    }

    void routeIndex(const QStringList& numbers) const
    {
        QJsonObject indexes;
        for (const QString& n : numbers)
            indexes.insert(n, 0);
        write(QStringLiteral("route-index.json"), QJsonObject{{"indexes", indexes}});
    }

    // Announcement key (as the member name) to audio file name; each with a code.
    void paJson(const std::vector<std::pair<QString, QString>>& entries) const
    {
        QJsonObject absas;
        int code = 900;
        for (const auto& [key, file] : entries) {
            const QJsonObject audio{{"systemName", file}};
            const QJsonObject announcement{{"code", QString::number(code++)}, {"files", QJsonObject{{"7", audio}}}};
            absas.insert(key, QJsonObject{{"announcements", QJsonArray{announcement}}});
        }
        write(QStringLiteral("pa.json"), QJsonObject{{"absas", absas}});
    }

    // `id` as the file holds it: a JSON number, or another type to show how it is read.
    static QJsonArray destination(const QJsonValue& routeCode, const QJsonValue& id, const std::vector<StopKeys>& stops)
    {
        QJsonArray list;
        for (const StopKeys& stop : stops) {
            QJsonObject keys;
            if (stop.thisStop)
                keys.insert("2", *stop.thisStop);
            if (stop.nextStop)
                keys.insert("3", *stop.nextStop);
            list.append(QJsonObject{{"stopCode", stop.code}, {"stopAnnouncements", keys}});
        }
        return QJsonArray{QJsonObject{{"routeCode", routeCode}, {"id", id}, {"stops", list}}};
    }

    // A short real audio file, made once and copied under each name asked for.
    void audio(const QStringList& names) const
    {
        const QString master = mDir.filePath(QStringLiteral("tone.wav"));
        if (!QFile::exists(master)) {
            ASSERT_TRUE(testsupport::makeTone(master, 0.2, 660));
        }
        for (const QString& name : names)
            ASSERT_TRUE(QFile::copy(master, audioPath(name)));
    }

private:
    QTemporaryDir mDir;
};

}  // namespace announcertest
