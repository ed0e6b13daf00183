#pragma once

#include <QJsonObject>
#include <QString>

#include <map>

namespace ferovo {

// A fare product of the running route from the OBU's fare document. Its zone
// range runs from one stop group to another; a missing end means "anywhere".
// Only the active flag changes after reading, set by the route at every
// accepted progress event.
class FareProduct
{
public:
    // Stop-group id of a range end that the document leaves open.
    static constexpr int AnyStopGroup = 2147483647;

    FareProduct() = default;
    explicit FareProduct(const QJsonObject& json);
    virtual ~FareProduct() = default;

    int getId() const { return mId; }
    int getFromStopGroupId() const { return mFromStopGroupId; }
    int getToStopGroupId() const { return mToStopGroupId; }
    int getValidityPeriodMin() const { return mValidityPeriodMin; }
    int getAxisId() const { return mAxisId; }
    int getFareDiscount() const { return mFareDiscount; }
    bool getActive() const { return mActive; }
    bool getFromAnywhere() const { return mFromAnywhere; }
    bool getToAnywhere() const { return mToAnywhere; }
    bool isAxisFare() const { return mIsAxisFare; }
    bool isZoneFare() const { return mIsZoneFare; }
    bool isCityZoneFare() const { return mIsCityZoneFare; }
    bool isReturnFee() const { return mIsReturnFee; }
    bool getValidPerRoute() const { return mValidPerRoute; }
    double getPrice() const { return mPrice; }
    QString getName() const { return mName; }
    QString getImage() const { return mImage; }
    QString getValidFrom() const { return mValidFrom; }
    std::map<int, QString> getPassengerTypes() const { return mPassengerTypes; }
    std::map<int, QString> getPaymentChannels() const { return mPaymentChannels; }
    std::map<int, QString> getPaymentMethods() const { return mPaymentMethods; }
    std::map<int, QString> getTicketMaterials() const { return mTicketMaterials; }

    void setActive(bool active);

    // "(<id>) <name>", as the validators write it into their log lines.
    QString toString() const;
    void log() const;

private:
    bool mActive = false;
    int mFromStopGroupId = 0;
    int mToStopGroupId = 0;
    int mId = 0;
    int mFareDiscount = 0;
    int mValidityPeriodMin = 0;
    int mAxisId = 0;
    QString mName;
    QString mImage;
    QString mValidFrom;
    bool mIsReturnFee = false;
    double mPrice = 0;
    bool mFromAnywhere = false;
    bool mToAnywhere = false;
    bool mValidPerRoute = false;
    bool mIsAxisFare = false;
    bool mIsZoneFare = false;
    bool mIsCityZoneFare = false;
    std::map<int, QString> mPassengerTypes;
    std::map<int, QString> mPaymentChannels;
    std::map<int, QString> mPaymentMethods;
    std::map<int, QString> mTicketMaterials;
};

}  // namespace ferovo
