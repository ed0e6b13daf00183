#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class ZOLPrivate;

// The application controller that main() keeps on its stack for the whole process.
class ZOL : public QObject
{
    Q_OBJECT
public:
    explicit ZOL(QObject* parent = nullptr);
    ~ZOL() override;

    // Default settings of the controller and the logger, merged by every Configuration.
    static const QVariantMap Defaults;
    // Read without a default and never written into a new settings file, as only an operator
    // sets it: a topic subscribed to when it is set, whose messages the controller leaves alone.
    static const QString SubIssueTicketsKey;
    // With Defaults, the keys the controller reads.
    static const QStringList OptionalKeys;

public slots:
    // Command line, logger, settings location, completed configuration, the wiring of
    // every component and both broker connections. May end the process (help, version,
    // option errors, saveConf).
    void initialize();
    void getInfo();
    void getStatus();
    void getConfig();

private:
    ZOLPrivate* d;
};
