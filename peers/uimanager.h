#pragma once

#include <QObject>
#include <QVariantMap>

namespace manager {
class MqttClient;
}

class UIManagerPrivate;

// Client of the driver's sales UI: asks for its info and status, tells it which screen to
// show and passes on its answers. With "ui/emulated" true it plays the sales UI itself:
// nothing goes on the broker, and its own requests are answered from fixed documents.
class UIManager : public QObject
{
    Q_OBJECT
public:
    // Default settings of this component, merged by every Configuration.
    static const QVariantMap Defaults;

    explicit UIManager(manager::MqttClient* client, QObject* parent = nullptr);
    ~UIManager() override;

signals:
    void info(const QVariantMap& info);
    void status(const QVariantMap& status);
    // An answer to a request, its "id" the request number.
    void response(const QVariantMap& response);

public slots:
    void getInfo();
    void getStatus();
    // Reads "screenId" and, when emulated, "timeout" (ms until the idle screen returns).
    void setScreen(const QVariantMap& screen);

private:
    UIManagerPrivate* d;
};
