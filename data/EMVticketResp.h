#pragma once

#include <QJsonObject>
#include <QMetaType>

#include <memory>

// The database service's whole answer ("method", "error", "resp") to a request
// that issues or stores EMV tickets; its readers take the tickets from it.
class EMVticketResp
{
public:
    using Ptr = std::shared_ptr<EMVticketResp>;

    explicit EMVticketResp(const QJsonObject &json) : mJson(json) {}

    QJsonObject toJson() const { return mJson; }

private:
    QJsonObject mJson;
};

Q_DECLARE_METATYPE(EMVticketResp::Ptr)
