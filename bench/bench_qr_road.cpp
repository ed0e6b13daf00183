// QR road latency of the real zol process: from the scanner's publication of an encrypted
// ticket to the result on zol's QR result topic, with the database service emulated and
// answering at once. The floor, measured in the same run and in rounds between the road's
// rounds: the bare broker round trip of two libmosquitto clients, times the broker round
// trips the road makes. Also zol's own CPU time per scan (user and system, from its /proc
// stat, over the measured scans only), at the unit's default log level.
//
//   bench_qr_road [scans, default 2000] [rounds, default 10]
#include <QCoreApplication>

#include <cstdio>

#include "rig/roadrig.h"
#include "rig/tickets.h"

using namespace benchrig;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    RoadRig rig(app.arguments(), "QR road");
    if (!rig.start())
        return 1;
    Unit& unit = rig.unit;
    const int rounds = rig.rounds;
    const int perRound = rig.perRound;

    int serial = 100000;
    for (int i = 0; i < 20; ++i)
        unit.scan(qrScan(serial++));

    QVector<double> floor;
    QVector<double> toResult;
    int unanswered = 0;
    int invalid = 0;
    int dbRequests = 0;
    QString lastDeny;
    double cpuMs = 0;
    for (int round = 0; round < rounds; ++round) {
        rig.measureFloor(floor);
        const double cpuBefore = unit.cpuMs();
        for (int i = 0; i < perRound; ++i) {
            const RoadTimes t = unit.scan(qrScan(serial++));
            dbRequests += t.dbRequests;
            if (!t.answered) {
                ++unanswered;
                continue;
            }
            if (!t.valid) {
                ++invalid;
                lastDeny = t.denyReason;
            }
            toResult.append(t.toResult);
        }
        cpuMs += unit.cpuMs() - cpuBefore;
        unit.forget();
    }
    printf("%s\n", qPrintable(machineLine()));

    const int n = perRound * rounds;
    const double lookups = double(dbRequests) / n;
    // In legs, one message through a broker to its subscriber (half a bare round trip): the
    // scan (1), each database look-up there and back (2), and zol's result, published with
    // QoS 2, which the broker passes on after its PUBREC/PUBREL exchange with zol (1) to the
    // subscriber (1).
    const double roundTrips = (3 + 2 * lookups) / 2;
    const Figures f = figuresOf(floor);
    const Figures r = figuresOf(toResult);
    const double resultFloor = roundTrips * f.median;
    RoadRig::printFloor(f);
    printf("QR scans %d, database look-ups per scan %.2f, broker round trips %.1f: to result median %.1f us, "
           "p99 %.1f us, %.2fx the floor of %.1f us; answered %d/%d, valid %d%s%s\n",
           n, lookups, roundTrips, r.median, r.p99, r.median / resultFloor, resultFloor, n - unanswered, n,
           n - unanswered - invalid, lastDeny.isEmpty() ? "" : ", last refusal: ", qPrintable(lastDeny));
    printf("zol CPU: %.0f ms for %d scans, %.3f ms per scan\n", cpuMs, n, cpuMs / n);
    summary(QStringLiteral("QR -> result (median; p99 %1 us)").arg(r.p99, 0, 'f', 1), r.median, QStringLiteral("us"),
            resultFloor, r.median / resultFloor, QStringLiteral("<= 4x floor"),
            r.n > 0 && unanswered == 0 && r.median <= 4.0 * resultFloor);
    summary(QStringLiteral("zol CPU per QR scan (%1 scans, user + system)").arg(n), cpuMs / n, QStringLiteral("ms"), 0, 0,
            QStringLiteral("<= 0.5 ms"), cpuMs / n <= 0.5);
    unit.stopZol();
    return unanswered == 0 ? 0 : 1;
}
