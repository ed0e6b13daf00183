// Card road latency of the real zol process, per card format: from the card reader's
// autoread publication to the write request zol sends the reader, and to the result on
// zol's result topic, with the database service and the card reader emulated and answering
// at once. The floor, measured in the same run and in rounds between the road's rounds so
// that the machine's load falls on both: the bare broker round trip of two libmosquitto
// clients, times the broker round trips the road makes. Also zol's own CPU time per tap (user
// and system, from its /proc stat, over the measured taps only), at the unit's default log
// level.
//
//   bench_card_road [taps per format, default 2000] [rounds, default 10]
#include <QCoreApplication>
#include <QMap>

#include <cstdio>

#include "rig/roadrig.h"
#include "rig/tickets.h"

using namespace benchrig;

namespace {

constexpr double kTargetRatio = 4.0;
constexpr double kCpuTargetMs = 0.5;

struct FormatRun
{
    QVector<double> toWrite;
    QVector<double> toResult;
    int unanswered = 0;
    int noWrite = 0;
    int invalid = 0;
    int dbRequests = 0;
    double cpuMs = 0;
    QString lastDeny;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    RoadRig rig(app.arguments(), "card road");
    if (!rig.start())
        return 1;
    Unit& unit = rig.unit;
    const int rounds = rig.rounds;
    const int perRound = rig.perRound;

    const QStringList formats = cardFormats();
    int serial = 1;
    // Warm-up: the first taps of a format load its code and pages.
    for (const QString& format : formats) {
        for (int i = 0; i < 20; ++i)
            unit.tap(cardImage(format, serial++));
    }

    QMap<QString, FormatRun> runs;
    QVector<double> floor;
    for (int round = 0; round < rounds; ++round) {
        rig.measureFloor(floor);
        for (const QString& format : formats) {
            FormatRun& run = runs[format];
            const double cpuBefore = unit.cpuMs();
            for (int i = 0; i < perRound; ++i) {
                const RoadTimes t = unit.tap(cardImage(format, serial++));
                run.dbRequests += t.dbRequests;
                if (!t.answered) {
                    ++run.unanswered;
                    continue;
                }
                if (!t.valid) {
                    ++run.invalid;
                    run.lastDeny = t.denyReason;
                }
                if (t.toWrite < 0)
                    ++run.noWrite;
                else
                    run.toWrite.append(t.toWrite);
                run.toResult.append(t.toResult);
            }
            run.cpuMs += unit.cpuMs() - cpuBefore;
            unit.forget();
        }
    }
    printf("%s\n", qPrintable(machineLine()));

    const Figures f = figuresOf(floor);
    RoadRig::printFloor(f);
    printf("%-10s %6s %5s %8s | %-33s | %-33s | %s\n", "format", "taps", "db/tap", "CPU/tap",
           "to write request: median p99 x floor", "to result: median p99 x floor", "answered / valid");
    int exitCode = 0;
    double cpuMs = 0;
    int taps = 0;
    for (const QString& format : formats) {
        const FormatRun& run = runs[format];
        const int n = perRound * rounds;
        const double lookups = double(run.dbRequests) / n;
        // One leg is one message through a broker to its subscriber, half a bare round trip.
        // To the write request: the autoread (1 leg), each database look-up there and back
        // (2 legs), the write request (1 leg). To the result, further: the reader's write reply
        // (1 leg), and zol's result, published with QoS 2, which the broker passes on only
        // after its PUBREC/PUBREL exchange with zol (1 leg) and then to the subscriber (1 leg).
        const double writeRoundTrips = (2 + 2 * lookups) / 2;
        const double resultRoundTrips = (5 + 2 * lookups) / 2;
        const Figures w = figuresOf(run.toWrite);
        const Figures r = figuresOf(run.toResult);
        const double writeFloor = writeRoundTrips * f.median;
        const double resultFloor = resultRoundTrips * f.median;
        cpuMs += run.cpuMs;
        taps += n;
        printf("%-10s %6d %5.2f %5.3f ms | %8.1f us %8.1f us %5.2fx (%.1f RT) | %8.1f us %8.1f us %5.2fx (%.1f RT) | %d/%d "
               "valid %d, no write %d%s%s\n",
               qPrintable(format), n, lookups, run.cpuMs / n, w.median, w.p99, w.median / writeFloor, writeRoundTrips, r.median,
               r.p99, r.median / resultFloor, resultRoundTrips, n - run.unanswered, n, n - run.unanswered - run.invalid,
               run.noWrite, run.lastDeny.isEmpty() ? "" : ", last refusal: ", qPrintable(run.lastDeny));
        const bool writeMet = w.n > 0 && w.median <= kTargetRatio * writeFloor;
        const bool resultMet = r.n > 0 && r.median <= kTargetRatio * resultFloor && run.unanswered == 0;
        summary(QStringLiteral("card %1 -> write request (median; p99 %2 us)").arg(format).arg(w.p99, 0, 'f', 1),
                w.median, QStringLiteral("us"), writeFloor, w.median / writeFloor, QStringLiteral("<= 4x floor"),
                writeMet);
        summary(QStringLiteral("card %1 -> result (median; p99 %2 us)").arg(format).arg(r.p99, 0, 'f', 1), r.median,
                QStringLiteral("us"), resultFloor, r.median / resultFloor, QStringLiteral("<= 4x floor"), resultMet);
        if (run.unanswered > 0 || run.noWrite > 0)
            exitCode = 1;
    }
    const double perTap = taps > 0 ? cpuMs / taps : 0;
    printf("zol CPU: %.0f ms for %d taps, %.3f ms per tap\n", cpuMs, taps, perTap);
    summary(QStringLiteral("zol CPU per card tap (%1 taps, user + system)").arg(taps), perTap, QStringLiteral("ms"), 0,
            0, QStringLiteral("<= 0.5 ms"), taps > 0 && perTap <= kCpuTargetMs);
    unit.stopZol();
    return exitCode;
}
