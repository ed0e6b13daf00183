// Card road of the real zol process while the vehicle's other validators report the QR
// tickets they validate: the reports reach zol on the OBU broker, and it keeps each in its
// local ticket table, on the same validation worker that runs the card taps. Rounds without
// reports alternate with rounds with 100 reports a second, so that the machine's load falls on
// both; holds when the card-to-result median with the reports is within 2x of the one without.
//
//   bench_report_flood [taps, default 2000] [rounds, default 10]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include "rig/roadrig.h"
#include "rig/tickets.h"

using namespace benchrig;

namespace {

constexpr int kReportsPerSecond = 100;
constexpr double kTargetRatio = 2.0;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quiet();
    RoadRig rig(app.arguments(), "QR-report flood");
    if (!rig.start())
        return 1;
    Unit& unit = rig.unit;
    const QStringList formats = cardFormats();
    int serial = 1;
    for (int i = 0; i < 20; ++i)
        unit.tap(cardImage(formats.at(i % formats.size()), serial++));

    // Reports go out on a steady clock: each tick sends as many as are due by then, so that a
    // late tick does not lower the rate.
    int reports = 0;
    QElapsedTimer flooding;
    qint64 floodMs = 0;
    QTimer reporter;
    reporter.setTimerType(Qt::PreciseTimer);
    reporter.setInterval(1000 / kReportsPerSecond);
    int reportsThisRound = 0;
    QObject::connect(&reporter, &QTimer::timeout, [&] {
        const qint64 due = flooding.elapsed() * kReportsPerSecond / 1000;
        while (reportsThisRound < due) {
            unit.publishRemoteReport(QStringLiteral("FLOOD-%1").arg(++reports));
            ++reportsThisRound;
        }
    });

    QVector<double> quiet;
    QVector<double> flooded;
    int unanswered = 0;
    int invalid = 0;
    const auto run = [&](QVector<double>& into) {
        for (int i = 0; i < rig.perRound; ++i) {
            const RoadTimes t = unit.tap(cardImage(formats.at(i % formats.size()), serial++));
            if (!t.answered) {
                ++unanswered;
                continue;
            }
            if (!t.valid)
                ++invalid;
            into.append(t.toResult);
        }
        unit.forget();
    };
    for (int round = 0; round < rig.rounds; ++round) {
        run(quiet);
        reportsThisRound = 0;
        flooding.restart();
        reporter.start();
        run(flooded);
        reporter.stop();
        floodMs += flooding.elapsed();
    }
    // The last reports reach the table.
    runUntil([] { return false; }, 500);
    const qint64 rows = unit.remoteTicketRows();
    printf("%s\n", qPrintable(machineLine()));

    const Figures q = figuresOf(quiet);
    const Figures f = figuresOf(flooded);
    const double rate = floodMs > 0 ? reports * 1000.0 / floodMs : 0;
    const double ratio = q.median > 0 ? f.median / q.median : 0;
    printf("card taps %d without reports: to result median %.1f us, p99 %.1f us\n", q.n, q.median, q.p99);
    printf("card taps %d with %.1f reports a second (%d reports, %lld rows in the ticket table now): to result median "
           "%.1f us, p99 %.1f us, %.2fx; unanswered %d, refused %d\n",
           f.n, rate, reports, static_cast<long long>(rows), f.median, f.p99, ratio, unanswered, invalid);
    summary(QStringLiteral("card -> result with %1 QR reports/s / without (median; p99 %2 us)")
                .arg(rate, 0, 'f', 0)
                .arg(f.p99, 0, 'f', 1),
            f.median, QStringLiteral("us"), q.median, ratio, QStringLiteral("<= 2x without"),
            f.n > 0 && q.n > 0 && unanswered == 0 && ratio <= kTargetRatio);
    unit.stopZol();
    return unanswered == 0 ? 0 : 1;
}
