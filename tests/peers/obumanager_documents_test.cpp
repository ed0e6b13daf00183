#include "obumanager_fixture.h"

#include "manager/mqttmessage.h"
#include "validator/validatorresult.h"

#include <QRegularExpression>

using namespace obutest;

namespace {

const QByteArray kStatus = kBase + "/status";
const QByteArray kInService = "{\"service\": true}";

// Reads what the broker holds for a topic as a fresh subscriber at QoS 2 would get it.
class BrokerCopy : public QObject
{
public:
    BrokerCopy(quint16 port, const QByteArray& topic)
        : mPeer(port, QStringLiteral("reader-%1").arg(++sReaders))
    {
        EXPECT_TRUE(mPeer.connectAndWait());
        mPeer.client().subscribe(QString::fromUtf8(topic), this, &BrokerCopy::onMessage, 2);
        // The subscription went out before the round trip: it is in force after it.
        EXPECT_TRUE(mPeer.sync());
    }
    bool wait(int n = 1)
    {
        return testsupport::waitUntil([this, n] { return mMessages.size() >= n; }, 5000);
    }
    QList<manager::MqttMessage> mMessages;

private:
    void onMessage(manager::MqttMessage message) { mMessages << message; }
    static inline int sReaders = 0;
    testsupport::MqttPeer mPeer;
};

}  // namespace

TEST_F(ObuLinkTest, StatusRequestIsAnsweredInServiceRetainedAtQos2)
{
    mObu->subscribe(kBase + "/#");
    ASSERT_TRUE(mObu->sync());
    startLink();
    // The request's payload is not read, as long as it is JSON or empty.
    for (const QByteArray& request : {QByteArray(), QByteArray("{}"), QByteArray("[1, 2]")}) {
        send(kBase + "/status/get", request);
    }
    ASSERT_TRUE(mObu->waitForMessage(kStatus, 3));
    for (const auto& message : mObu->messages(kStatus))
        EXPECT_EQ(message.payload, kInService);

    BrokerCopy copy(mBroker.port(), kStatus);
    ASSERT_TRUE(copy.wait());
    EXPECT_EQ(copy.mMessages.first().payload(), kInService);
    EXPECT_EQ(copy.mMessages.first().qos(), 2);
    EXPECT_TRUE(copy.mMessages.first().retain());
}

TEST_F(ObuLinkTest, RequestThatIsNotJsonIsDroppedUnanswered)
{
    mObu->subscribe(kBase + "/#");
    ASSERT_TRUE(mObu->sync());
    startLink();
    send(kBase + "/status/get", "status please");
    // The info request after it is answered, so the first one had its chance.
    send(kBase + "/info/get", "{}");
    ASSERT_TRUE(mObu->waitForMessage(kBase + "/info"));
    EXPECT_EQ(mObu->count(kStatus), 0);
    EXPECT_TRUE(mLog.has(QtWarningMsg, "[obu] Received malformed data on topic: " + kBase + "/status/get"));
}

TEST_F(ObuLinkTest, LostUnitDocumentIsReplacedByTheNextStatus)
{
    mObu->subscribe(kStatus);
    ASSERT_TRUE(mObu->sync());
    startLink();
    mLink->lostValidator();
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Local unit is not operational, sending status to OBU"));
    ASSERT_TRUE(mObu->waitForMessage(kStatus));
    {
        BrokerCopy copy(mBroker.port(), kStatus);
        ASSERT_TRUE(copy.wait());
        // The will document, byte for byte, as the broker would send it for a vanished unit.
        EXPECT_EQ(copy.mMessages.first().payload(), QByteArray("{\"service\": false}"));
        EXPECT_EQ(copy.mMessages.first().qos(), 2);
        EXPECT_TRUE(copy.mMessages.first().retain());
    }
    mLink->getStatus();
    ASSERT_TRUE(mObu->waitForMessage(kStatus, 2));
    BrokerCopy copy(mBroker.port(), kStatus);
    ASSERT_TRUE(copy.wait());
    EXPECT_EQ(copy.mMessages.first().payload(), kInService);
}

TEST_F(ObuLinkTest, StatusRequestAnswersWhatTheUnitLastSaidOfItsService)
{
    mObu->subscribe(kStatus);
    ASSERT_TRUE(mObu->sync());
    startLink();
    mLink->lostValidator();
    ASSERT_TRUE(mObu->waitForMessage(kStatus));
    send(kBase + "/status/get", "{}");
    ASSERT_TRUE(mObu->waitForMessage(kStatus, 2));
    EXPECT_EQ(mObu->messages(kStatus).last().payload, QByteArray("{\"service\": false}"));

    mLink->getStatus();
    send(kBase + "/status/get", "{}");
    ASSERT_TRUE(mObu->waitForMessage(kStatus, 4));
    EXPECT_EQ(mObu->messages(kStatus).last().payload, kInService);
}

// The OBU cannot tell a unit that said it is out of service from one that vanished: both
// leave the configured will document on the status topic, byte for byte.
TEST_F(ObuLinkTest, OutOfServiceDocumentIsTheConfiguredWillDocument)
{
    const QByteArray will = R"({"service":false,"unit":"ZT0042 gone"})";
    setSetting("obu/will_message", QString::fromUtf8(will));
    mObu->subscribe(kStatus);
    ASSERT_TRUE(mObu->sync());
    startLink();
    mLink->lostValidator();
    ASSERT_TRUE(mObu->waitForMessage(kStatus));
    EXPECT_EQ(mObu->messages(kStatus).last().payload, will);
    // The OBU's own request gets the same answer while the unit stays out of service.
    send(kBase + "/status/get", "{}");
    ASSERT_TRUE(mObu->waitForMessage(kStatus, 2));
    EXPECT_EQ(mObu->messages(kStatus).last().payload, will);
    BrokerCopy copy(mBroker.port(), kStatus);
    ASSERT_TRUE(copy.wait());
    EXPECT_EQ(copy.mMessages.first().payload(), will);
}

// The link subscribes at "obu/sub_qos" and publishes at "obu/pub_qos": with the two apart,
// the broker's own record of each subscription shows which one was taken.
TEST_F(ObuLinkTest, SubscriptionsAreMadeAtTheSubscribeQos)
{
    setSetting("obu/sub_qos", 1);
    setSetting("obu/pub_qos", 2);
    startLink();
    QStringList filters;
    for (const testsupport::Broker::Subscription& s : mBroker.subscriptions()) {
        if (s.client != "validator-ZT0042")
            continue;
        filters << s.filter;
        EXPECT_EQ(s.qos, 1) << s.filter.toStdString();
    }
    for (const QByteArray& topic : {kRoute, kProgress, kFare, kDbStatus, kAssetdata, kBase + "/status/get",
                                    kBase + "/info/get", kBase + "/config/get"})
        EXPECT_TRUE(filters.contains(QString::fromUtf8(topic)))
            << topic.constData() << " in " << filters.join(' ').toStdString();
}

TEST_F(ObuLinkTest, InfoRequestPublishesBuildTimeAndVersion)
{
    // Seen live first, so the copy below is the retained one and not a race with the publish.
    mObu->subscribe(kBase + "/info");
    ASSERT_TRUE(mObu->sync());
    startLink();
    send(kBase + "/info/get", "{}");
    ASSERT_TRUE(mObu->waitForMessage(kBase + "/info"));
    BrokerCopy copy(mBroker.port(), kBase + "/info");
    ASSERT_TRUE(copy.wait());
    const manager::MqttMessage message = copy.mMessages.first();
    EXPECT_EQ(message.qos(), 2);
    EXPECT_TRUE(message.retain());

    const QJsonObject info = QJsonDocument::fromJson(message.payload()).object();
    EXPECT_EQ(info.keys(), (QStringList{"timestamp", "version"}));
    EXPECT_EQ(info.value("version").toString(), "v1.1.33");
    EXPECT_TRUE(QRegularExpression(R"(^[A-Z][a-z]{2} [ 123]\d \d{4} \d{2}:\d{2}:\d{2}$)")
                    .match(info.value("timestamp").toString())
                    .hasMatch())
        << info.value("timestamp").toString().toStdString();
    // Indented, as every document of the link.
    EXPECT_EQ(message.payload(), QJsonDocument(info).toJson(QJsonDocument::Indented));
}

TEST_F(ObuLinkTest, ConfigurationRequestPublishesTheSettingsWithSecretsMasked)
{
    setSetting("zol/obu_password", "s3cr3t-pass");
    setSetting("ferovo/apiKey", "6f1c04e2a9d75b38c0e6f42a1b97d5c3");
    setSetting("obu/requireRouteProgress", true);
    mObu->subscribe(kBase + "/config");
    ASSERT_TRUE(mObu->sync());
    startLink();
    send(kBase + "/config/get", QByteArray());
    ASSERT_TRUE(mObu->waitForMessage(kBase + "/config"));
    BrokerCopy copy(mBroker.port(), kBase + "/config");
    ASSERT_TRUE(copy.wait());
    const manager::MqttMessage message = copy.mMessages.first();
    EXPECT_EQ(message.qos(), 2);
    EXPECT_TRUE(message.retain());

    EXPECT_FALSE(message.payload().contains("s3cr3t-pass"));
    EXPECT_FALSE(message.payload().contains("6f1c04e2a9d75b38c0e6f42a1b97d5c3"));
    const QJsonObject settings = QJsonDocument::fromJson(message.payload()).object();
    EXPECT_EQ(settings.value("zol").toObject().value("obu_password").toString(), Configuration::SecretMask);
    EXPECT_EQ(settings.value("ferovo").toObject().value("apiKey").toString(), Configuration::SecretMask);
    // Everything else as the file holds it, every leaf a text.
    EXPECT_EQ(settings.value("obu").toObject().value("base").toString(), QString::fromUtf8(kBase));
    EXPECT_EQ(settings.value("obu").toObject().value("requireRouteProgress").toString(), "true");
    EXPECT_EQ(message.payload(), QJsonDocument(settings).toJson(QJsonDocument::Indented));
}

TEST_F(ObuLinkTest, ValidatedTicketsAndCardsAreReportedOnceNotRetained)
{
    startLink();
    ValidatorResult ticket;
    ticket.setTicketUID("QR-0001");
    ValidatorResult card;
    card.setTicketUID("04A1B2C3");

    BrokerCopy barcodeReader(mBroker.port(), kBase + "/services/validated/barcode");
    BrokerCopy cardReader(mBroker.port(), kBase + "/services/validated/card");
    mLink->scannedTicket(ticket);
    mLink->validatedCard(card);
    ASSERT_TRUE(barcodeReader.wait());
    ASSERT_TRUE(cardReader.wait());
    for (const auto& [reader, result] : {std::pair{&barcodeReader, &ticket}, std::pair{&cardReader, &card}}) {
        const manager::MqttMessage message = reader->mMessages.first();
        EXPECT_EQ(message.payload(), QJsonDocument(result->toJson()).toJson(QJsonDocument::Indented));
        EXPECT_EQ(message.qos(), 2);
        EXPECT_FALSE(message.retain());
    }
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Publishing validated ticket data to OBU"));
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Publishing validated card data to OBU"));

    // The unit's own barcode report comes back like any validator's; nothing stays on the broker.
    ASSERT_TRUE(sync());
    EXPECT_EQ(takeEvents(), QStringList{"ticket " + QString::fromUtf8(QJsonDocument(ticket.toJson()).toJson(
                                                        QJsonDocument::Compact))});
    BrokerCopy late(mBroker.port(), kBase + "/services/validated/barcode");
    testsupport::spin(200);
    EXPECT_TRUE(late.mMessages.isEmpty());
}

TEST_F(ObuLinkTest, WildcardTopicsMatchExactlyOneLevel)
{
    // Other components on the connection subscribe to topics next to the link's, so
    // these reach the link too and only its own matching decides. (The broker itself
    // hands an empty level to a "+".)
    startLink({"vaxo/validator/a/b/services/validated/barcode",
               "vaxo/validator/ZT0099/services/validated/barcode/x", kAnnouncements + "/m17/extra",
               kAnnouncements});
    const char* ticket = R"({"ticketId": "T-9", "deviceId": 17, "validationTime": "2026-12-14 06:40:00"})";
    struct Case {
        QByteArray topic;
        QByteArray payload;
        QString event;  // empty: reaches no handler
    };
    const Case cases[] = {
        {"vaxo/validator/ZT0099/services/validated/barcode", ticket,
         R"(ticket {"deviceId":17,"ticketId":"T-9","validationTime":"2026-12-14 06:40:00"})"},
        {"vaxo/validator/a/b/services/validated/barcode", ticket, {}},
        {"vaxo/validator//services/validated/barcode", ticket, {}},
        {"vaxo/validator/ZT0099/services/validated/barcode/x", ticket, {}},
        {kAnnouncements + "/m17", R"({"id": 17})", "message 17"},
        {kAnnouncements + "/m17/extra", R"({"id": 18})", {}},
        {kAnnouncements + "/", R"({"id": 19})", {}},
        {kAnnouncements, R"({"id": 20})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic.toStdString());
        send(c.topic, c.payload);
        EXPECT_EQ(takeEvents(), c.event.isEmpty() ? QStringList() : QStringList{c.event});
    }
}

TEST_F(ObuLinkTest, MasterDataPointerAndPassengerMessagesArePassedOn)
{
    startLink();
    send(kAssetdata, R"({"path": "/opt/vaxo/data/assets/v12", "version": "12"})");
    send(kAssetdata, R"({"path": "/opt/vaxo/data/assets/v13"})");
    send(kAnnouncements + "/m5", R"({"id": 5, "repeat": 10, "activateat": 1765692000000,
        "expiretime": 1765778400000, "passengeraudiolink": "/opt/vaxo/velmira/audioMessages/m5.mp3"})");
    EXPECT_EQ(takeEvents(), (QStringList{"asset /opt/vaxo/data/assets/v12|12", "asset /opt/vaxo/data/assets/v13|",
                                         "message 5"}));
    ASSERT_EQ(mMessages.size(), 1);
    EXPECT_EQ(mMessages.first().getRepeatMin(), 10);
    EXPECT_EQ(mMessages.first().getName(), "m5");
    EXPECT_EQ(mMessages.first().getExpiry().toMSecsSinceEpoch(), 1765778400000LL);
}

// Whatever arrives on any of the link's topics, it logs and goes on.
TEST_F(ObuLinkTest, BadPayloadsOnEveryTopicAreHandledWithoutHarm)
{
    mObu->subscribe(kBase + "/#");
    ASSERT_TRUE(mObu->sync());
    startLink();
    const QByteArray barcode = "vaxo/validator/ZT0099/services/validated/barcode";
    const QByteArray topics[] = {barcode, kDbStatus, kBase + "/info/get", kBase + "/status/get",
                                 kBase + "/config/get", kRoute, kProgress, kFare, kAssetdata,
                                 kAnnouncements + "/m1"};
    for (const QByteArray& topic : topics) {
        SCOPED_TRACE(topic.toStdString());
        for (const QByteArray& payload : {QByteArray("{not json"), QByteArray("\xff\xfe"), QByteArray("42")}) {
            mLog.clear();
            send(topic, payload);
            EXPECT_TRUE(takeEvents().isEmpty());
            EXPECT_EQ(mLog.lines(QtWarningMsg), QStringList{"[obu] Received malformed data on topic: " + topic});
        }
    }
    // No request that was not JSON got an answer.
    for (const char* document : {"/info", "/status", "/config"})
        EXPECT_EQ(mObu->count(kBase + document), 0) << document;

    // JSON that is not an object, or lacks every member, reads as the empty document.
    struct Case {
        QByteArray topic;
        QByteArray payload;
        QStringList events;
    };
    const Case cases[] = {
        {kProgress, "[1]", {}},                      // ignored, nothing stored
        {kProgress, trip("progress_arrived_5004.json"), {"ended"}},  // progress before any route
        {kRoute, "[1]", {"ended"}},                  // reads as a deleted route
        {kFare, R"({"products": "none"})", {"ended"}},  // no products, no route
        {kFare, "[]", {"ended"}},
        {kDbStatus, "[]", {"ended"}},
        {kAssetdata, "[]", {"asset |"}},
        {barcode, "[]", {"ticket {}"}},
        {kAnnouncements + "/m1", R"({"id": "one", "passengertext": 3})", {"message 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.topic + " " + c.payload).toStdString());
        send(c.topic, c.payload);
        EXPECT_EQ(takeEvents(), c.events);
    }
    EXPECT_TRUE(mLog.has(QtInfoMsg, "[obu] Empty route progress received. Ignoring..."));
    EXPECT_TRUE(mLog.has(QtWarningMsg, "[obu] Does not have route. Clearing stored route/fare."));
}
