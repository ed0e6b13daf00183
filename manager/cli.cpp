/*
 * Reads the command line with Qt's QCommandLineParser. parse turns the recognised options into a
 * map with the keys "level", "stderr", "color", "save" and "conf". It ends the process on bad
 * arguments, help or version. configFile only peeks at the configuration file option and never
 * exits.
 */
#include "manager/cli.h"

#include <QDebug>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace manager {

namespace {

const char* const Tag = "[CLI] ";

// The seven options, added to a parser in this order, which is also the help's order.
struct Options {
    // The name goes only into the config option's help text as the default file name.
    explicit Options(const QString& name)
        : help({"h", "help"}, "Displays help information and exits.")
        , version({"V", "version"}, "Displays version and exits.")
        , verbose({"v", "verbose"}, "Sets verbosity level: 0=err, 1=warn, 2=info(default), 3=debug", "level")
        , toStderr({"e", "stderr"}, "Log to stderr as well as syslog.")
        , color({"c", "color"}, "Use VT100 color codes in log.")
        , saveConf({"s", "saveConf"}, "Saves effective configuration file in the specified file.")
        , config({"f", "config"}, "Specifies configuration file (default is ./" + name + ".conf", "filename")
    {
    }

    void addTo(QCommandLineParser& parser) const
    {
        parser.addOptions({help, version, verbose, toStderr, color, saveConf, config});
    }

    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption verbose;
    QCommandLineOption toStderr;
    QCommandLineOption color;
    QCommandLineOption saveConf;
    QCommandLineOption config;
};

// Prints the help to stdout and ends the process; callers never continue past it.
[[noreturn]] void exitWithHelp(const QCommandLineParser& parser, int exitCode)
{
    std::fputs(qPrintable(parser.helpText()), stdout);
    std::fflush(stdout);
    std::exit(exitCode);
}

}  // namespace

// An empty name falls back to the application name; the start line is logged as soon as the object
// exists.
CLI::CLI(const QString& name)
    : mName(name.isEmpty() ? QCoreApplication::applicationName() : name)
{
    // __DATE__ pads a one-digit day with a blank; the start line shows it once.
    const QString built = QStringLiteral(__DATE__ " " __TIME__).simplified();
    qInfo().noquote() << QString(Tag) + "Starting '" + mName + " " + QCoreApplication::applicationVersion() + " "
            + built + "' " + QCoreApplication::arguments().join(' ');
}

// Uses the application name, not mName, because only the option value matters here and the help
// text is never shown.
QString CLI::configFile(const QStringList& arguments)
{
    QCommandLineParser parser;
    const Options o(QCoreApplication::applicationName());
    o.addTo(parser);
    // An error in the arguments is parse()'s to report; until then a file named is a file named.
    parser.parse(arguments);
    return parser.isSet(o.config) ? parser.value(o.config) : QString();
}

QVariantMap CLI::parse() const
{
    return parse(QCoreApplication::arguments());
}

QVariantMap CLI::parse(const QStringList& arguments) const
{
    QCommandLineParser parser;
    const Options o(mName);
    o.addTo(parser);

    // parse treats the first argument as the program name, so arguments must start with it, as
    // QCoreApplication::arguments does.
    if (!parser.parse(arguments)) {
        qCritical().noquote() << QString(Tag) + parser.errorText();
        exitWithHelp(parser, 1);
    }
    if (!parser.positionalArguments().isEmpty()) {
        qCritical().noquote() << QString(Tag) + "No positional arguments expected.";
        exitWithHelp(parser, 1);
    }
    if (parser.isSet(o.help))
        exitWithHelp(parser, 0);
    if (parser.isSet(o.version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        std::fflush(stdout);
        std::exit(0);
    }

    QVariantMap options;
    if (parser.isSet(o.verbose)) {
        bool ok = false;
        // Any integer is accepted; no range is enforced here, and a value such as "x" ends the
        // process with exit code 1.
        const int level = parser.value(o.verbose).toInt(&ok, 10);
        if (!ok) {
            qCritical().noquote() << QString(Tag) + "Can not parse given (" + parser.value(o.verbose)
                    + ") verbose level.";
            exitWithHelp(parser, 1);
        }
        qInfo().noquote() << QString(Tag) + "Log level overridden from user: " + QString::number(level);
        options.insert("level", level);
    }
    if (parser.isSet(o.toStderr)) {
        qInfo().noquote() << QString(Tag) + "Log to stderr overridden from user to true";
        options.insert("stderr", true);
    }
    if (parser.isSet(o.color)) {
        qInfo().noquote() << QString(Tag) + "Log with color overridden from user to true";
        options.insert("color", true);
    }
    // saveConf takes no value, so only the flag is recorded.
    if (parser.isSet(o.saveConf))
        options.insert("save", true);
    // Only options that were given appear in the map; absent keys leave the configuration's own
    // settings in force.
    if (parser.isSet(o.config))
        options.insert("conf", parser.value(o.config));
    return options;
}

}  // namespace manager
