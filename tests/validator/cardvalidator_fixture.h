#pragma once

#include "cardtrip.h"
#include "data/dbmanager_link_fixture.h"
#include "support/cardimage.h"
#include "support/messagelog.h"
#include "validator/tapclock.h"
#include "validator/ticketdb.h"
#include "validator/validatorresult.h"

#include <QJsonArray>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <utility>

namespace cardtest {

using Changes = std::initializer_list<std::pair<const char*, QJsonValue>>;

// Every tap of these tests happens at this instant (an even second).
inline QDateTime now()
{
    return QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
}

// Card time text "yyyy-MM-ddThh:mm:ssZ" of an instant `seconds` from now.
inline QString at(qint64 seconds)
{
    return now().addSecs(seconds).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) + QLatin1Char('Z');
}

inline QString daysAgo(int days)
{
    return at(-qint64(days) * 86400);
}

constexpr const char* kNever = "1990-01-01T00:00:00Z";

// The image with the changes applied in order.
inline QJsonObject edited(QJsonObject image, Changes changes)
{
    for (const auto& [path, value] : changes)
        image = testsupport::withChange(image, path, value);
    return image;
}

inline QJsonObject dataOf(const QJsonObject& image)
{
    return image.value("data").toObject();
}

// The value at a slash-separated path ("usageLog/0/transType"; a number indexes an array).
inline QJsonValue valueAt(const QJsonObject& object, const QString& path)
{
    QJsonValue value = object;
    for (const QString& key : path.split('/')) {
        bool index = false;
        const int i = key.toInt(&index);
        value = index ? value.toArray().at(i) : value.toObject().value(key);
    }
    return value;
}

// What one tap left: the validator's answer, its outcome and the card image to write.
struct Tap
{
    bool ok = false;
    ValidatorResult result;
    QJsonObject written;
};

// What the database service answers to a blacklist look-up.
enum class Blacklist { Clean, Listed, Error, Silent };

// A card validator on the data hub, with the database service answering the blacklist
// look-ups on a real broker, the unit's device record announced (id 4711, type 6, carrier
// 3) and the tap clock fixed at now().
class CardValidatorTest : public dblink::DbLinkTest
{
protected:
    void SetUp() override
    {
        DbLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        service->script = [this](const QJsonObject& request, QByteArray&, QJsonObject& reply) {
            const QString method = request.value("method").toString();
            if (method != "getBlacklistedSmartCard")
                return false;
            ++blacklistRequests;
            switch (blacklist) {
            case Blacklist::Clean:
                reply = dblink::answer(method, 0, {});
                return true;
            case Blacklist::Listed:
                reply = dblink::answer(method, 0, QJsonArray{QJsonObject{{"smartCardBlacklistUid", "04A1B2C3D4E5F6"},
                                                                        {"reason", blockReason},
                                                                        {"status", 5}}});
                return true;
            case Blacklist::Error:
                reply = dblink::answer(method, 7, {});
                return true;
            case Blacklist::Silent:
                return false;
            }
            return false;
        };
        if (announceDevice()) {
            status({{"service", true},
                    {"device", QJsonObject{{"id", 4711}, {"deviceTypeId", 6}, {"carrierId", 3}}}});
            ASSERT_TRUE(testsupport::waitUntil([this] { return db->device() != nullptr; }));
        }
        tapclock::setFixed(now());
    }

    void TearDown() override { tapclock::clearFixed(); }

    // An answer that is due must not miss the wait on a loaded machine; only the
    // silent-service cases wait it out.
    void configure() override { config.set("db/timeout_ms", 1500); }

    virtual bool announceDevice() const { return true; }

    // One tap of the card image on a fresh validator; the fixture's route unless another is given.
    template <class Validator, class Card>
    Tap tapWith(const QJsonObject& image, std::shared_ptr<ferovo::Route> on = nullptr)
    {
        Card card(image);
        Validator validator(*db);
        Tap t;
        t.ok = validator.validate(&card, on ? on : route, tickets);
        t.result = validator.getResult();
        t.written = card.toJson();
        return t;
    }

    // The look-up and its answer travel over the broker: count them from the service side.
    std::atomic<int> blacklistRequests{0};
    Blacklist blacklist = Blacklist::Clean;
    int blockReason = 2;
    TicketDb tickets;
    std::shared_ptr<ferovo::Route> route = std::make_shared<ferovo::Route>(cardtrip::route());
};

}  // namespace cardtest
