#pragma once

#include <QObject>
#include <QVariantMap>

#include "announcer/announcer.h"
#include "manager/configuration.h"

class ZOLPrivate : public QObject
{
    Q_OBJECT
public:
    explicit ZOLPrivate(QObject* parent = nullptr);

    // Command line, logger, settings location, printed configuration, announcements;
    // ends the process with 0 after saving the configuration when asked to.
    void parseCommandLine();
    // Fills a missing, irregular or empty settings file with every default.
    void updateConfig();

    Configuration config;
    Announcer announcer;
    bool announcements = true;
};
