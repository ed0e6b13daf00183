#include "manager/cli.h"

#include <QDebug>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace manager {

namespace {

const char* const Tag = "[CLI] ";

[[noreturn]] void exitWithHelp(const QCommandLineParser& parser, int exitCode)
{
    std::fputs(qPrintable(parser.helpText()), stdout);
    std::fflush(stdout);
    std::exit(exitCode);
}

}  // namespace

CLI::CLI(const QString& name)
    : mName(name.isEmpty() ? QCoreApplication::applicationName() : name)
{
    // __DATE__ pads a one-digit day with a blank; the start line shows it once.
    const QString built = QStringLiteral(__DATE__ " " __TIME__).simplified();
    qInfo().noquote() << QString(Tag) + "Starting '" + mName + " " + QCoreApplication::applicationVersion() + " "
            + built + "' " + QCoreApplication::arguments().join(' ');
}

QVariantMap CLI::parse() const
{
    return parse(QCoreApplication::arguments());
}

QVariantMap CLI::parse(const QStringList& arguments) const
{
    QCommandLineParser parser;
    const QCommandLineOption help({"h", "help"}, "Displays help information and exits.");
    const QCommandLineOption version({"V", "version"}, "Displays version and exits.");
    const QCommandLineOption verbose({"v", "verbose"}, "Sets verbosity level: 0=err, 1=warn, 2=info(default), 3=debug",
                                     "level");
    const QCommandLineOption toStderr({"e", "stderr"}, "Log to stderr as well as syslog.");
    const QCommandLineOption color({"c", "color"}, "Use VT100 color codes in log.");
    const QCommandLineOption saveConf({"s", "saveConf"}, "Saves effective configuration file in the specified file.");
    const QCommandLineOption config({"f", "config"}, "Specifies configuration file (default is ./" + mName + ".conf",
                                    "filename");
    parser.addOptions({help, version, verbose, toStderr, color, saveConf, config});

    if (!parser.parse(arguments)) {
        qCritical().noquote() << QString(Tag) + parser.errorText();
        exitWithHelp(parser, 1);
    }
    if (!parser.positionalArguments().isEmpty()) {
        qCritical().noquote() << QString(Tag) + "No positional arguments expected.";
        exitWithHelp(parser, 1);
    }
    if (parser.isSet(help))
        exitWithHelp(parser, 0);
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        std::fflush(stdout);
        std::exit(0);
    }

    QVariantMap options;
    if (parser.isSet(verbose)) {
        bool ok = false;
        const int level = parser.value(verbose).toInt(&ok, 10);
        if (!ok) {
            qCritical().noquote() << QString(Tag) + "Can not parse given (" + parser.value(verbose)
                    + ") verbose level.";
            exitWithHelp(parser, 1);
        }
        qInfo().noquote() << QString(Tag) + "Log level overridden from user: " + QString::number(level);
        options.insert("level", level);
    }
    if (parser.isSet(toStderr)) {
        qInfo().noquote() << QString(Tag) + "Log to stderr overridden from user to true";
        options.insert("stderr", true);
    }
    if (parser.isSet(color)) {
        qInfo().noquote() << QString(Tag) + "Log with color overridden from user to true";
        options.insert("color", true);
    }
    if (parser.isSet(saveConf))
        options.insert("save", true);
    if (parser.isSet(config))
        options.insert("conf", parser.value(config));
    return options;
}

}  // namespace manager
