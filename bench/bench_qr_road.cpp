// QR road latency of the real zol process: from the scanner's publication of an encrypted
// ticket to the result on zol's QR result topic, with the database service emulated and
// answering at once. The floor, measured in the same run and in rounds between the road's
// rounds: the bare broker round trip of two libmosquitto clients, times the broker round
// trips the road makes.
//
//   bench_qr_road [scans, default 2000] [rounds, default 10]
#include <QCoreApplication>

#include <cstdio>

#include "rig/tickets.h"
#include "rig/unitrig.h"

using namespace benchrig;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    const QStringList args = app.arguments();
    const int scans = args.size() > 1 ? args.at(1).toInt() : 2000;
    const int rounds = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 10;
    const int perRound = qMax(1, scans / rounds);

    printf("QR road: %s\n", qPrintable(machineLine()));
    Unit unit;
    if (!unit.start({}) || !unit.waitReady()) {
        fprintf(stderr, "the unit did not come up\n");
        return 1;
    }
    BareRoundTrip deviceFloor(unit.devicePort());
    BareRoundTrip obuFloor(unit.obuPort());
    if (!deviceFloor.start() || !obuFloor.start()) {
        fprintf(stderr, "the floor clients did not connect\n");
        return 1;
    }

    int serial = 100000;
    for (int i = 0; i < 20; ++i)
        unit.scan(qrScan(serial++));

    QVector<double> floor;
    QVector<double> toResult;
    int unanswered = 0;
    int invalid = 0;
    int dbRequests = 0;
    QString lastDeny;
    for (int round = 0; round < rounds; ++round) {
        floor += deviceFloor.measure(perRound / 2);
        floor += obuFloor.measure(perRound - perRound / 2);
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
    printf("floor: bare broker round trip of two libmosquitto clients: median %.1f us, p99 %.1f us (n=%d)\n",
           f.median, f.p99, f.n);
    printf("QR scans %d, database look-ups per scan %.2f, broker round trips %.1f: to result median %.1f us, "
           "p99 %.1f us, %.2fx the floor of %.1f us; answered %d/%d, valid %d%s%s\n",
           n, lookups, roundTrips, r.median, r.p99, r.median / resultFloor, resultFloor, n - unanswered, n,
           n - unanswered - invalid, lastDeny.isEmpty() ? "" : ", last refusal: ", qPrintable(lastDeny));
    summary(QStringLiteral("QR -> result (median; p99 %1 us)").arg(r.p99, 0, 'f', 1), r.median, QStringLiteral("us"),
            resultFloor, r.median / resultFloor, QStringLiteral("<= 2x floor"),
            r.n > 0 && unanswered == 0 && r.median <= 2.0 * resultFloor);
    unit.stopZol();
    return unanswered == 0 ? 0 : 1;
}
