// Start-up of the real zol process: from its start to its log saying both brokers are
// connected. The time includes everything zol does before it connects, the dump of every
// passenger screen in both languages into /tmp/lcd among it. Both brokers and every peer are
// up beforehand, as on a vehicle where zol is restarted.
//
//   bench_startup [starts, default 5]
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include "rig/unitrig.h"

using namespace benchrig;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    const QStringList args = app.arguments();
    const int starts = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 5;

    printf("start-up: %s\n", qPrintable(machineLine()));
    QVector<double> both;
    for (int i = 0; i < starts; ++i) {
        Unit unit;
        Unit::Options options;
        options.watchLinks = true;
        if (!unit.start(options)) {
            fprintf(stderr, "the unit did not come up\n");
            return 1;
        }
        const bool up = runUntil([&] { return unit.deviceLinkUs() >= 0 && unit.obuLinkUs() >= 0; }, 30000);
        if (!up) {
            fprintf(stderr, "zol did not connect to both brokers\n");
            return 1;
        }
        const double ms = qMax(unit.deviceLinkUs(), unit.obuLinkUs()) / 1000.0;
        both.append(ms * 1000.0);
        printf("  start %d: device broker %.1f ms, OBU broker %.1f ms, both %.1f ms\n", i + 1,
               unit.deviceLinkUs() / 1000.0, unit.obuLinkUs() / 1000.0, ms);
        unit.stopZol();
    }
    const int dumped = QDir(QStringLiteral("/tmp/lcd/en")).entryList(QDir::Files).size()
                       + QDir(QStringLiteral("/tmp/lcd/el")).entryList(QDir::Files).size();
    const Figures f = figuresOf(both);
    printf("%s\n", qPrintable(machineLine()));
    printf("start to both brokers connected, %d starts: median %.1f ms, max %.1f ms; screens in /tmp/lcd: %d\n", f.n,
           f.median / 1000.0, f.max / 1000.0, dumped);
    summary(QStringLiteral("start-up to both brokers connected, screen dump included (median of %1)").arg(f.n),
            f.median / 1000.0, QStringLiteral("ms"), 0, 0, QStringLiteral("reported"), true);
    return 0;
}
