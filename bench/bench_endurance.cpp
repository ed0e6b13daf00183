// Endurance of the real zol process: card taps of every format and QR scans, one after the
// other as fast as the road answers them (the next one goes as soon as the last result is
// out: one reader, one scanner, never a queue), five taps to a scan. Every 10,000 taps:
// resident memory, open files, and the local ticket table's file size and rows. Holds when
// every tap and scan is answered, the RSS at the end is within 10% of its value after the
// first 10,000 taps, open files do not grow, and the ticket table's file grows no further
// than its rows explain.
//
//   bench_endurance [card taps, default 100000] [QR scans, default 20000]
#include <QCoreApplication>

#include <cstdio>

#include "rig/tickets.h"
#include "rig/unitrig.h"

using namespace benchrig;

namespace {

struct Sample
{
    int taps = 0;
    int scans = 0;
    long rssKb = 0;
    int files = 0;
    qint64 dbBytes = 0;
    QString rows;
    double secs = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    const QStringList args = app.arguments();
    const int taps = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int scans = args.size() > 2 ? args.at(2).toInt() : 20000;
    const int every = taps >= 10000 ? 10000 : qMax(1, taps / 10);

    printf("endurance: %d card taps, %d QR scans; %s\n", taps, scans, qPrintable(machineLine()));
    Unit unit;
    if (!unit.start({}) || !unit.waitReady()) {
        fprintf(stderr, "the unit did not come up\n");
        return 1;
    }
    const QStringList formats = cardFormats();
    QVector<Sample> samples;
    const auto sample = [&](int t, int s, double secs) {
        Sample x;
        x.taps = t;
        x.scans = s;
        x.rssKb = unit.rssKb();
        x.files = unit.openFiles();
        x.dbBytes = unit.ticketsDbBytes();
        x.rows = unit.ticketsDbRows();
        x.secs = secs;
        samples.append(x);
        printf("  after %6d taps %5d scans (%6.0f s): RSS %ld kB, open files %d, tickets.sqlite %lld bytes (%s)\n",
               t, s, secs, x.rssKb, x.files, static_cast<long long>(x.dbBytes), qPrintable(x.rows));
        fflush(stdout);
    };
    sample(0, 0, 0);

    QElapsedTimer elapsed;
    elapsed.start();
    int unansweredTaps = 0;
    int unansweredScans = 0;
    int refused = 0;
    int scansDone = 0;
    // Scans spread evenly between the taps.
    const double scansPerTap = taps > 0 ? double(scans) / taps : 0;
    double scanCredit = 0;
    for (int t = 1; t <= taps; ++t) {
        const RoadTimes tap = unit.tap(cardImage(formats.at(t % formats.size()), t));
        if (!tap.answered)
            ++unansweredTaps;
        else if (!tap.valid)
            ++refused;
        scanCredit += scansPerTap;
        while (scanCredit >= 1 && scansDone < scans) {
            scanCredit -= 1;
            ++scansDone;
            const RoadTimes scan = unit.scan(qrScan(1000000 + scansDone));
            if (!scan.answered)
                ++unansweredScans;
            else if (!scan.valid)
                ++refused;
        }
        if (t % 1000 == 0)
            unit.forget();
        if (t % every == 0)
            sample(t, scansDone, elapsed.elapsed() / 1000.0);
    }
    while (scansDone < scans) {
        ++scansDone;
        if (!unit.scan(qrScan(1000000 + scansDone)).answered)
            ++unansweredScans;
    }
    const double secs = elapsed.elapsed() / 1000.0;
    printf("%s\n", qPrintable(machineLine()));
    printf("%d taps and %d scans in %.0f s (%.0f per second); unanswered: %d taps, %d scans; refused: %d\n", taps,
           scansDone, secs, (taps + scansDone) / secs, unansweredTaps, unansweredScans, refused);

    bool ok = unansweredTaps == 0 && unansweredScans == 0;
    if (samples.size() >= 3) {
        const Sample& first = samples.at(1);
        const Sample& last = samples.last();
        const double rssRatio = double(last.rssKb) / first.rssKb;
        const bool rssMet = rssRatio <= 1.10;
        const bool filesMet = last.files <= first.files;
        // The table is cleaned of old rows as it goes; its pages are reused, so once the
        // clean-up keeps pace the file stops growing. Growth beyond 10% over the run would be
        // more than the rows it holds at any one time explain.
        const double dbRatio = first.dbBytes > 0 ? double(last.dbBytes) / first.dbBytes : 1;
        const bool dbMet = dbRatio <= 1.10;
        summary(QStringLiteral("endurance RSS end / after first %1 taps (%2 -> %3 kB)")
                    .arg(first.taps)
                    .arg(first.rssKb)
                    .arg(last.rssKb),
                last.rssKb, QStringLiteral("kB"), first.rssKb, rssRatio, QStringLiteral("<= 1.10"), rssMet);
        summary(QStringLiteral("endurance open files end / after first %1 taps").arg(first.taps), last.files,
                QStringLiteral("files"), first.files, double(last.files) / qMax(1, first.files), QStringLiteral("<= 1.00"),
                filesMet);
        summary(QStringLiteral("endurance tickets.sqlite end / after first %1 taps (%2)").arg(first.taps).arg(last.rows),
                last.dbBytes / 1024.0, QStringLiteral("kB"), first.dbBytes / 1024.0, dbRatio, QStringLiteral("<= 1.10"),
                dbMet);
        ok = ok && rssMet && filesMet && dbMet;
    }
    summary(QStringLiteral("endurance taps and scans answered (%1 + %2)").arg(taps).arg(scansDone),
            taps + scansDone - unansweredTaps - unansweredScans, QStringLiteral("answers"), taps + scansDone,
            double(taps + scansDone - unansweredTaps - unansweredScans) / qMax(1, taps + scansDone),
            QStringLiteral("= 1.00"), unansweredTaps == 0 && unansweredScans == 0);
    unit.stopZol();
    return ok ? 0 : 1;
}
