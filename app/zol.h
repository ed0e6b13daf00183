#pragma once

#include <QObject>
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
