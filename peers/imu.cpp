#include "peers/imu.h"

const QVariantMap Imu::Defaults = {
    {QStringLiteral("imu/gpsdata_window"), 3},
    {QStringLiteral("imu/speed_limit"), 100},
    {QStringLiteral("imu/corner_limit"), 30},
    {QStringLiteral("imu/harsh_break_limit"), 10},
    {QStringLiteral("imu/harsh_acceleration_limit"), 10},
    {QStringLiteral("imu/base"), QStringLiteral("vaxo/imu")},
};
