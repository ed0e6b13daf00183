#include "validator/validator.h"

const QVariantMap Validator::Defaults = {
    {QStringLiteral("validator/db_name"), QStringLiteral("tickets.sqlite")},
    {QStringLiteral("validator/db_clean_minutes"), 2},
    {QStringLiteral("validator/db_keep_minutes"), 1},
    {QStringLiteral("validator/vehicleId"), QStringLiteral("ThisVehicleId")},
    {QStringLiteral("validator/passbackTime"), 60},
    {QStringLiteral("validator/qr_passback"), true},
    {QStringLiteral("validator/restore_corrupted_dor"), true},
};
