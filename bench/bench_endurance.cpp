// Endurance of the real zol process: card taps of every format and QR scans, one after the
// other as fast as the road answers them (the next one goes as soon as the last result is
// out: one reader, one scanner, never a queue), five taps to a scan. Every 10,000 taps:
// resident memory, open files, and the local ticket table's file size and rows. Holds when
// every tap and scan is answered, the RSS at the end is within 10% of its value after the
// first 10,000 taps, open files do not grow, and the ticket table leaks nothing: the unit's
// own scans come back to it as reports of the vehicle's validators and are rightly kept for
// "validator/db_keep_minutes", so its rows never exceed what that keep time and the clean-up
// period allow at the scan rate, and its file stops growing once the first retention periods
// have passed (its size at the end against the middle of the run). Also zol's own CPU time
// per tap and per scan (user and system, from its /proc stat), at the unit's default log
// level.
//
//   bench_endurance [card taps, default 100000] [QR scans, default 20000]
#include <QCoreApplication>

#include <cstdio>

#include "rig/tickets.h"
#include "rig/unitrig.h"

using namespace benchrig;

namespace {

// The settings' defaults, which the rig leaves as they are: rows are kept this long, and
// cleaned away this often.
constexpr double kKeepMinutes = 1;
constexpr double kCleanMinutes = 2;
constexpr double kCpuTargetMs = 0.5;

struct Sample
{
    int taps = 0;
    int scans = 0;
    long rssKb = 0;
    int files = 0;
    qint64 dbBytes = 0;
    qint64 remoteRows = 0;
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
        x.remoteRows = unit.remoteTicketRows();
        x.secs = secs;
        samples.append(x);
        printf("  after %6d taps %5d scans (%6.0f s): RSS %ld kB, open files %d, tickets.sqlite %lld bytes (%s), zol "
               "CPU %.0f ms\n",
               t, s, secs, x.rssKb, x.files, static_cast<long long>(x.dbBytes), qPrintable(x.rows), unit.cpuMs());
        fflush(stdout);
    };
    sample(0, 0, 0);

    QElapsedTimer elapsed;
    elapsed.start();
    int unansweredTaps = 0;
    int unansweredScans = 0;
    int refused = 0;
    int scansDone = 0;
    // zol's CPU time, taken around each tap and each scan: its clock ticks fall on one or the
    // other, and over many of them each gets its share.
    double tapCpuMs = 0;
    double scanCpuMs = 0;
    // Scans spread evenly between the taps.
    const double scansPerTap = taps > 0 ? double(scans) / taps : 0;
    double scanCredit = 0;
    for (int t = 1; t <= taps; ++t) {
        double cpu = unit.cpuMs();
        const RoadTimes tap = unit.tap(cardImage(formats.at(t % formats.size()), t));
        double cpuAfter = unit.cpuMs();
        tapCpuMs += cpuAfter - cpu;
        if (!tap.answered)
            ++unansweredTaps;
        else if (!tap.valid)
            ++refused;
        scanCredit += scansPerTap;
        while (scanCredit >= 1 && scansDone < scans) {
            scanCredit -= 1;
            ++scansDone;
            cpu = cpuAfter;
            const RoadTimes scan = unit.scan(qrScan(1000000 + scansDone));
            cpuAfter = unit.cpuMs();
            scanCpuMs += cpuAfter - cpu;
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
        const double cpu = unit.cpuMs();
        if (!unit.scan(qrScan(1000000 + scansDone)).answered)
            ++unansweredScans;
        scanCpuMs += unit.cpuMs() - cpu;
    }
    const double secs = elapsed.elapsed() / 1000.0;
    printf("%s\n", qPrintable(machineLine()));
    printf("%d taps and %d scans in %.0f s (%.0f per second); unanswered: %d taps, %d scans; refused: %d\n", taps,
           scansDone, secs, (taps + scansDone) / secs, unansweredTaps, unansweredScans, refused);

    const double perTap = taps > 0 ? tapCpuMs / taps : 0;
    const double perScan = scansDone > 0 ? scanCpuMs / scansDone : 0;
    printf("zol CPU: %.0f ms for %d taps (%.3f ms per tap), %.0f ms for %d scans (%.3f ms per scan)\n", tapCpuMs, taps,
           perTap, scanCpuMs, scansDone, perScan);

    bool ok = unansweredTaps == 0 && unansweredScans == 0;
    summary(QStringLiteral("endurance zol CPU per card tap (%1 taps)").arg(taps), perTap, QStringLiteral("ms"), 0, 0,
            QStringLiteral("<= 0.5 ms"), perTap <= kCpuTargetMs);
    summary(QStringLiteral("endurance zol CPU per QR scan (%1 scans)").arg(scansDone), perScan, QStringLiteral("ms"), 0,
            0, QStringLiteral("<= 0.5 ms"), perScan <= kCpuTargetMs);
    ok = ok && perTap <= kCpuTargetMs && perScan <= kCpuTargetMs;
    if (samples.size() >= 3) {
        const Sample& first = samples.at(1);
        const Sample& last = samples.last();
        const double rssRatio = double(last.rssKb) / first.rssKb;
        const bool rssMet = rssRatio <= 1.10;
        const bool filesMet = last.files <= first.files;
        // Rows: a row lives from its scan until the first clean-up after the keep time, so at
        // most the scans of the keep time and one clean-up period are in the table at once
        // (with a tenth more for the scan rate's ups and downs, and the samples' own delay).
        const double scanRate = secs > 0 ? scansDone / secs : 0;
        const double allowedRows = scanRate * (kKeepMinutes + kCleanMinutes) * 60 * 1.10 + 20;
        qint64 mostRows = 0;
        for (const Sample& x : samples)
            mostRows = qMax(mostRows, x.remoteRows);
        const bool rowsMet = mostRows <= allowedRows;
        // The file: once the rows stay within their bound, the clean-up frees as many pages
        // as new rows take and the file stops growing. Compared from the middle of the run,
        // and no earlier than two clean-up periods after the keep time, when it has filled.
        const double settledSecs = (kKeepMinutes + 2 * kCleanMinutes) * 60;
        int middle = samples.size() / 2;
        while (middle < samples.size() - 1 && samples.at(middle).secs < settledSecs)
            ++middle;
        const Sample& reference = samples.at(middle);
        const bool measurable = middle < samples.size() - 1;
        const double dbRatio = reference.dbBytes > 0 ? double(last.dbBytes) / reference.dbBytes : 1;
        const bool dbMet = !measurable || dbRatio <= 1.10;
        summary(QStringLiteral("endurance ticket rows, most at once (%1 scans/s, kept %2 + cleaned every %3 min)")
                    .arg(scanRate, 0, 'f', 1)
                    .arg(kKeepMinutes)
                    .arg(kCleanMinutes),
                mostRows, QStringLiteral("rows"), allowedRows, mostRows / qMax(1.0, allowedRows),
                QStringLiteral("<= 1.00"), rowsMet);
        if (measurable) {
            summary(QStringLiteral("endurance tickets.sqlite end / at %1 s of %2 s (%3)")
                        .arg(reference.secs, 0, 'f', 0)
                        .arg(secs, 0, 'f', 0)
                        .arg(last.rows),
                    last.dbBytes / 1024.0, QStringLiteral("kB"), reference.dbBytes / 1024.0, dbRatio,
                    QStringLiteral("<= 1.10"), dbMet);
        } else {
            printf("the run is too short to see the ticket file settle (%.0f s, it needs more than %.0f s): no file "
                   "figure\n",
                   secs, settledSecs);
        }
        summary(QStringLiteral("endurance RSS end / after first %1 taps (%2 -> %3 kB)")
                    .arg(first.taps)
                    .arg(first.rssKb)
                    .arg(last.rssKb),
                last.rssKb, QStringLiteral("kB"), first.rssKb, rssRatio, QStringLiteral("<= 1.10"), rssMet);
        summary(QStringLiteral("endurance open files end / after first %1 taps").arg(first.taps), last.files,
                QStringLiteral("files"), first.files, double(last.files) / qMax(1, first.files), QStringLiteral("<= 1.00"),
                filesMet);
        ok = ok && rssMet && filesMet && rowsMet && dbMet;
    }
    summary(QStringLiteral("endurance taps and scans answered (%1 + %2)").arg(taps).arg(scansDone),
            taps + scansDone - unansweredTaps - unansweredScans, QStringLiteral("answers"), taps + scansDone,
            double(taps + scansDone - unansweredTaps - unansweredScans) / qMax(1, taps + scansDone),
            QStringLiteral("= 1.00"), unansweredTaps == 0 && unansweredScans == 0);
    unit.stopZol();
    return ok ? 0 : 1;
}
