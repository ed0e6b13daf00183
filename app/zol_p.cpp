#include "app/zol_p.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include "manager/cli.h"
#include "manager/logger.h"
#include "manager/settings.h"

namespace {
const char* const Tag = "[zol] ";
}

ZOLPrivate::ZOLPrivate(QObject* parent)
    : QObject(parent)
{
}

void ZOLPrivate::parseCommandLine()
{
    const QVariantMap options = manager::CLI(QString{}).parse();

    manager::Logger* logger = manager::Logger::instance();
    logger->setLevel(options.value("level", config.get("log/level")).toInt());
    logger->setSyslog(config.get("log/syslog").toBool());
    logger->setStderr(options.value("stderr", config.get("log/stderr")).toBool());
    logger->setColor(options.value("color", config.get("log/color")).toBool());

    manager::Settings* settings = manager::Settings::instance();
    if (options.contains("conf")) {
        const QFileInfo file(options.value("conf").toString());
        if (settings->fileExists(file))
            settings->setDefaultLocation(file);
        else
            qWarning().noquote() << QString(Tag) + "Configuration file " + file.absoluteFilePath()
                    + " does not exist. Using default " + settings->name();
    }

    config.print();

    announcements = config.get("zol/voice_announcements").toBool();
    announcer.setEnabled(announcements);

    if (options.contains("save")) {
        config.save();
        std::exit(0);
    }
}

void ZOLPrivate::updateConfig()
{
    manager::Settings* settings = manager::Settings::instance();
    const QFileInfo location(settings->path() + "/" + settings->name());
    // Never open a directory or a pipe: only a regular file or a missing one.
    bool empty = true;
    if (!location.exists() || location.isFile()) {
        QFile file(location.absoluteFilePath());
        if (file.open(QIODevice::ReadWrite | QIODevice::Append))
            empty = file.size() == 0;
    }
    if (!settings->fileExists(location) || empty) {
        qInfo().noquote() << QString(Tag) + "Updating Configuration File.";
        config.save();
    }
}
