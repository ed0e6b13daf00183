/*
 * Only hands the parent to QObject; the validation itself is left to subclasses.
 */
#include "qr/qrvalidator.h"

QrValidator::QrValidator(QObject* parent)
    : QObject(parent)
{
}
