/*
 * Reads the road benchmarks' sample and round counts, brings the unit up with default options, and
 * opens a bare ping-pong client pair on each of its two brokers, so that one round's share of the
 * floor can be measured between road rounds.
 */
#include "rig/roadrig.h"

#include <cstdio>

namespace benchrig {

RoadRig::RoadRig(const QStringList& args, const char* name)
{
    const int samples = args.size() > 1 ? args.at(1).toInt() : 2000;
    rounds = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 10;
    // For example, 2000 samples over 10 rounds gives 200 per round. It is at least 1 even when
    // samples is zero or below.
    perRound = qMax(1, samples / rounds);
    printf("%s: %s\n", name, qPrintable(machineLine()));
}

RoadRig::~RoadRig() = default;

bool RoadRig::start()
{
    if (!unit.start({}) || !unit.waitReady()) {
        fprintf(stderr, "the unit did not come up\n");
        return false;
    }
    mDeviceFloor = std::make_unique<BareRoundTrip>(unit.devicePort());
    mObuFloor = std::make_unique<BareRoundTrip>(unit.obuPort());
    if (!mDeviceFloor->start() || !mObuFloor->start()) {
        fprintf(stderr, "the floor clients did not connect\n");
        return false;
    }
    return true;
}

void RoadRig::measureFloor(QVector<double>& floor)
{
    floor += mDeviceFloor->measure(perRound / 2);
    floor += mObuFloor->measure(perRound - perRound / 2);
}

void RoadRig::printFloor(const Figures& f)
{
    printf("floor: bare broker round trip of two libmosquitto clients: median %.1f us, p99 %.1f us (n=%d)\n",
           f.median, f.p99, f.n);
}

}  // namespace benchrig
