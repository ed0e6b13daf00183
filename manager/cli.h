#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace manager {

// The command-line front end: the seven options of zol turned into a small map of
// overrides ("level", "stderr", "color", "save", "conf"), each present only when its
// option is given. Help, version and option errors end the process inside parse().
class CLI
{
public:
    // An empty name stands for the application name. Logs the start line.
    explicit CLI(const QString& name);

    // Parses the application's own arguments.
    QVariantMap parse() const;
    // Parses the given argument list (program path first).
    QVariantMap parse(const QStringList& arguments) const;

    // The file named by "config" in the argument list (program path first), empty when none
    // is named. Quiet: logs nothing, ends nothing; whatever else the arguments hold is left
    // to parse().
    static QString configFile(const QStringList& arguments);

private:
    QString mName;
};

}  // namespace manager
