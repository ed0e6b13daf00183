#pragma once

#include <QMetaType>

// The outcome of one validation; travels in queued signals between the validation
// worker thread and the main thread.
class ValidatorResult
{
public:
    ValidatorResult() = default;
};

Q_DECLARE_METATYPE(ValidatorResult)
