#include <gtest/gtest.h>

#include <functional>

#include "app/zol_p.h"
#include "support/deliverywatch.h"
#include "support/wait.h"
#include "unitharness.h"

namespace {

class ZolPublishedFlags : public apptest::UnitTest
{
protected:
    static ValidatorResult result(const QString& uid)
    {
        ValidatorResult r;
        r.setResult(true);
        r.setDenyReason(ValidatorResult::Valid);
        r.setTicketUID(uid);
        return r;
    }
};

}  // namespace

// What the sales UI and every other listener on the device broker get of the controller's
// own publications: each at "zol/pub_qos" (here off its default, so a level written into the
// code instead shows) on a QoS-2 subscription. The events are not kept for a subscriber that
// comes later, which would take an old verdict for a new one; the documents are.
TEST_F(ZolPublishedFlags, EventsAreNotRetainedDocumentsAreAndAllGoAtTheSetQos)
{
    startController({{"zol/pub_qos", 1}});
    ASSERT_TRUE(waitInService());
    Validator& validator = zol->validator;
    CardInspector& inspector = zol->cardInspector;
    struct Row {
        const char* what;
        QByteArray topic;
        std::function<void()> publish;
        bool retained;
    };
    const Row rows[] = {
        {"card result", "vaxo/zol/rfid/scanned", [&] { emit validator.validatedCard(result("UID-CARD")); }, false},
        {"QR ticket result", "vaxo/zol/barcode/scanned", [&] { emit validator.scannedTicket(result("UID-QR")); },
         false},
        {"bank-card result", "vaxo/zol/emv/scanned", [&] { emit validator.validatedEMVcard(result("UID-EMV")); },
         false},
        // Empty events: a broker keeps nothing of an empty message, retained or not, so these
        // two rows hold only their QoS to account.
        {"card detected", "vaxo/zol/rfid/detected", [&] { emit validator.cardTransactionStarted(); }, false},
        {"card retry", "vaxo/zol/rfid/retry", [&] { emit validator.cardTransactionError(); }, false},
        {"bank card in progress", "vaxo/zol/emv/progress", [&] { emit validator.emvValidationProgress(); }, false},
        {"card inspected", "vaxo/zol/card/inspection/scanned", [&] { emit inspector.inspectedCard(InspectorResult()); },
         false},
        {"inspection retry", "vaxo/zol/card/inspection/retry", [&] { emit inspector.cardInspectionError(); }, false},
        // Nobody answers the log-in: the failure document goes out after the wait.
        {"log-in", "vaxo/zol/event/login", [&] { emit validator.foundEmployeeCard("CARD-1", 0); }, false},
        {"info", "vaxo/zol/info", [&] { zol->getInfo(); }, true},
        {"status", "vaxo/zol/status", [&] { zol->getStatus(); }, true},
        {"configuration", "vaxo/zol/config", [&] { zol->getConfig(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::DeliveryWatch watch(deviceBroker.port(), row.topic);
        ASSERT_TRUE(watch.ready());
        row.publish();
        ASSERT_TRUE(watch.waitForMessage());
        EXPECT_EQ(watch.messages().first().qos(), 1);
        const QList<manager::MqttMessage> kept = watch.keptForLateSubscriber();
        if (row.retained) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_TRUE(kept.first().retain());
        } else {
            EXPECT_TRUE(kept.isEmpty()) << kept.value(0).payload().toStdString();
        }
    }
}
