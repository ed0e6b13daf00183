#pragma once

// What the road benchmarks share: their two arguments, the unit brought up, and the floor on
// each broker the road crosses, measured in rounds between the road's rounds so that the
// machine's load falls on both.

#include <QStringList>
#include <QVector>

#include <memory>

#include "rig/unitrig.h"

namespace benchrig {

class RoadRig
{
public:
    // `args`: [samples, default 2000] [rounds, default 10]; `name` heads the first line printed.
    RoadRig(const QStringList& args, const char* name);
    ~RoadRig();
    RoadRig(const RoadRig&) = delete;
    RoadRig& operator=(const RoadRig&) = delete;

    // The unit up and ready and both floor clients connected; says on stderr what did not.
    bool start();
    // One round's share of the floor, half on each broker, added to `floor`.
    void measureFloor(QVector<double>& floor);
    static void printFloor(const Figures& f);

    Unit unit;
    int rounds = 10;
    int perRound = 1;

private:
    std::unique_ptr<BareRoundTrip> mDeviceFloor;
    std::unique_ptr<BareRoundTrip> mObuFloor;
};

}  // namespace benchrig
