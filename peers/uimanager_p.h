#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include "manager/configuration.h"

namespace manager {
class MqttClient;
}

class UIManagerPrivate : public QObject
{
    Q_OBJECT
public:
    explicit UIManagerPrivate(manager::MqttClient* client, QObject* parent = nullptr);

signals:
    void info(const QVariantMap& info);
    void status(const QVariantMap& status);
    void response(const QVariantMap& response);

public slots:
    void getInfo();
    void getStatus();
    void setScreen(const QVariantMap& screen);

private slots:
    void onReceived(const QByteArray& data, const QByteArray& topic);
    void onInfo(const QJsonObject& doc);
    void onStatus(const QJsonObject& doc);
    void onResponse(const QJsonObject& doc, int id);

private:
    // The emulator shows `screen`: its status document goes the way of a received one.
    void reportScreen(int screen);
    // The request number of an answer's topic; false when the topic is no answer.
    bool matchResponse(const QByteArray& topic, int& id);
    void publishRequest(const QString& topicKey, int id, const QByteArray& payload);

    Configuration mConfig{nullptr};
    manager::MqttClient* mClient = nullptr;
    int mRequestCounter = 0;
    bool mEmulated = true;
    int mCurrentScreen = 0;
    // Levels of "ui/sub_response", taken at the first message and kept.
    QList<QByteArray> mResponseLevels;
    bool mResponseLevelsRead = false;
};
