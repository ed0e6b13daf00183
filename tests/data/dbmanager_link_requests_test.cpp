#include "dbmanager_link_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include "qr/morvane_v1.h"

using namespace dblink;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

const QJsonObject kTicket{{"ticketId", 4711}, {"routeId", 12}, {"driverId", 3}, {"deviceUuid", "dev-9"},
                          {"lifeSpan", 90}, {"carrierId", 2}};
const QJsonObject kBlacklisted{{"smartCardBlacklistUid", "04AABBCC"}, {"reason", 3}, {"status", 5}};
const QJsonObject kEmployee{{"id", 77}, {"firstname", "Ana"}, {"lastname", "Brel"}, {"curr_z", 5}};
const QJsonArray kEmvTickets{QJsonObject{{"fareProductId", 8}, {"amount", 150}},
                             QJsonObject{{"fareProductId", 9}, {"amount", 90}}};

// Which answer a blocking call returns, as the caller sees it: null, or the record's JSON.
struct Outcome {
    bool null = true;
    QJsonObject json;
};

using Call = std::function<Outcome(DBManager&)>;

Outcome outcomeOf(const qrticket_ptr& ticket)
{
    if (!ticket)
        return {};
    auto morvane = std::dynamic_pointer_cast<Morvane_v1>(ticket);
    if (!morvane)
        return {false, {}};
    return {false, QJsonObject{{"ticketId", morvane->issuedTicketId()}, {"routeId", morvane->axisId()},
                               {"carrierId", morvane->carrierId()}}};
}

template <class Ptr>
Outcome outcomeOf(const Ptr& record)
{
    return record ? Outcome{false, record->toJson()} : Outcome{};
}

Outcome outcomeOf(const SCBlacklistEntry::Ptr& entry)
{
    return entry ? Outcome{false, QJsonObject{{"uid", entry->uid()}, {"reason", int(entry->blockReason())}}}
                 : Outcome{};
}

struct Method {
    const char* name;
    Call call;
};

const QList<Method> kMethods = {
    {"getValidatedTicket", [](DBManager& db) { return outcomeOf(db.findQRTicket("4711")); }},
    {"getBlacklistedSmartCard", [](DBManager& db) { return outcomeOf(db.findSCTicket("04AABBCC")); }},
    {"loginCard", [](DBManager& db) { return outcomeOf(db.login("CARD-1")); }},
    {"issueEMVTickets", [](DBManager& db) { return outcomeOf(db.issueEMVTickets(kEmvTickets)); }},
    {"storeEMVTickets", [](DBManager& db) { return outcomeOf(db.storeEMVticketsData(kEmvTickets)); }},
    {"storeEMVResult", [](DBManager& db) { return outcomeOf(db.storeEMVResults(kEmvTickets)); }},
};

const Method& method(const QString& name)
{
    for (const Method& m : kMethods) {
        if (name == m.name)
            return m;
    }
    ADD_FAILURE() << "no such method " << name.toStdString();
    return kMethods.first();
}

QJsonObject recordFor(const QString& name)
{
    if (name == "getValidatedTicket")
        return kTicket;
    if (name == "getBlacklistedSmartCard")
        return kBlacklisted;
    if (name == "loginCard")
        return kEmployee;
    return QJsonObject{{"issuedTicketId", 501}};
}

}  // namespace

class DbLinkRequestsTest : public DbLinkTest
{
};

TEST_F(DbLinkRequestsTest, EnvelopeCarriesCounterAsTextIdAndParameters)
{
    db->loginAsync("CARD-1");
    db->findSCTicketAsync("04AABBCC");
    db->storeEMVResultAsync(kEmvTickets);
    ASSERT_TRUE(service->peer.waitForMessage(kRequestTopic, 3));

    const QList<QJsonObject> requests = service->requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].value("id"), QJsonValue("0"));
    EXPECT_EQ(requests[1].value("id"), QJsonValue("1"));
    EXPECT_EQ(requests[2].value("id"), QJsonValue("2"));
    EXPECT_EQ(requests[0].value("method").toString(), "loginCard");
    EXPECT_EQ(requests[0].value("params").toArray(),
              (QJsonArray{QJsonObject{{"name", "card_id"}, {"value", "CARD-1"}}}));
    EXPECT_EQ(requests[1].value("params").toArray(),
              (QJsonArray{QJsonObject{{"name", "uid"}, {"value", "04AABBCC"}}}));
    EXPECT_EQ(requests[2].value("params").toArray(), kEmvTickets);
    for (const QJsonObject& r : requests) {
        EXPECT_EQ(r.value("src").toString(), "zol");
        QDateTime at = QDateTime::fromString(r.value("timestamp").toString(), "yyyy-MM-dd'T'hh:mm:ss'Z'");
        ASSERT_TRUE(at.isValid()) << r.value("timestamp").toString().toStdString();
        at.setTimeSpec(Qt::UTC);
        EXPECT_LE(qAbs(at.secsTo(QDateTime::currentDateTimeUtc())), 5);
    }
    // Written for people reading the broker's traffic: indented.
    EXPECT_TRUE(service->peer.messages(kRequestTopic).first().payload.contains("\n    \""));
}

TEST_F(DbLinkRequestsTest, UserIdFollowsTheDeviceRecord)
{
    struct Case {
        const char* what;
        QJsonObject status;
        int userId;
    };
    const QList<Case> cases = {
        {"before any status", {}, -1},
        {"driver logged in", {{"service", true}, {"device", QJsonObject{{"id", 4}, {"userId", 31}}}}, 31},
        {"nobody logged in", {{"service", true}, {"device", QJsonObject{{"id", 4}, {"userId", QJsonValue::Null}}}}, -1},
        {"record without userId", {{"service", true}, {"device", QJsonObject{{"id", 4}}}}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (!c.status.isEmpty())
            status(c.status);
        db->findQRTicketAsync("T1");
        ASSERT_TRUE(service->peer.waitForMessage(kRequestTopic, ++n));
        EXPECT_EQ(service->requests().last().value("userId"), QJsonValue(c.userId)) << c.what;
    }
}

TEST_F(DbLinkRequestsTest, BlockingCallsDeliverTheServiceAnswerFromBothThreads)
{
    service->script = [](const QJsonObject& request, QByteArray&, QJsonObject& reply) {
        const QString m = request.value("method").toString();
        reply = answer(m, 0, QJsonArray{recordFor(m)});
        return true;
    };
    for (const Method& m : kMethods) {
        for (bool worker : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (worker ? " on the worker" : " on the main thread"));
            const Outcome got = worker ? onWorker<Outcome>([&] { return m.call(*db); }) : m.call(*db);
            ASSERT_FALSE(got.null);
            const QString name = m.name;
            if (name == "getValidatedTicket")
                EXPECT_EQ(got.json, (QJsonObject{{"ticketId", 4711}, {"routeId", 12}, {"carrierId", 2}}));
            else if (name == "getBlacklistedSmartCard")
                EXPECT_EQ(got.json, (QJsonObject{{"uid", "04AABBCC"}, {"reason", 3}}));
            else if (name == "loginCard")
                EXPECT_EQ(got.json, kEmployee);
            else  // the EMV answers travel whole
                EXPECT_EQ(got.json, answer(name, 0, QJsonArray{recordFor(name)}));
        }
    }
}

TEST_F(DbLinkRequestsTest, ErrorIdsAndEmptyAnswers)
{
    struct Case {
        const char* method;
        int errorId;
        QJsonArray resp;
        bool null;
    };
    const QJsonArray none;
    const QJsonArray notAnObject{42};
    const QList<Case> cases = {
        // Not found: a clean card is not blocked, an unknown card not logged in, a fresh
        // ticket not called validated.
        {"getValidatedTicket", 0, none, true},
        {"getValidatedTicket", 0, notAnObject, true},
        {"getBlacklistedSmartCard", 0, none, true},
        {"getBlacklistedSmartCard", 0, notAnObject, true},
        {"loginCard", 0, none, true},
        {"getValidatedTicket", 7, QJsonArray{kTicket}, true},
        {"getBlacklistedSmartCard", 7, QJsonArray{kBlacklisted}, true},
        {"loginCard", 7, QJsonArray{kEmployee}, true},
        {"issueEMVTickets", 7, none, true},
        {"storeEMVResult", 7, none, true},
        // The EMV validator reads the service's error from the stored-tickets answer itself.
        {"storeEMVTickets", 7, none, false},
        {"issueEMVTickets", 0, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " error " + std::to_string(c.errorId) + " resp "
                     + QJsonDocument(c.resp).toJson(QJsonDocument::Compact).toStdString());
        service->answerAlways(answer(c.method, c.errorId, c.resp));
        const Outcome got = method(c.method).call(*db);
        EXPECT_EQ(got.null, c.null);
        if (!got.null && QString(c.method).contains("EMV")) {
            EXPECT_EQ(got.json.value("error").toObject().value("id").toInt(), c.errorId);
        }
    }
    EXPECT_TRUE(log.contains("[error] [DBManager] Request failed: it failed"));
    EXPECT_TRUE(log.contains("[error] [DBManager] ERROR: Request failed : it failed"));
}

TEST_F(DbLinkRequestsTest, SilentServiceTimesOutOnBothThreads)
{
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker" : "main thread");
        log.clear();
        QElapsedTimer clock;
        clock.start();
        const SCBlacklistEntry::Ptr entry =
            worker ? onWorker<SCBlacklistEntry::Ptr>([&] { return db->findSCTicket("04AABBCC"); })
                   : db->findSCTicket("04AABBCC");
        EXPECT_FALSE(entry);
        EXPECT_GE(clock.elapsed(), kTimeoutMs);
        EXPECT_LT(clock.elapsed(), kTimeoutMs + 4500);  // ends at all, however late the timer runs
        EXPECT_TRUE(log.contains("[DBManager] Operation completed in "));
    }
    EXPECT_EQ(service->requests().size(), 2);
}

// Built with a long time-out, so a call that waits it out stands far apart from one that
// took the shorter value set later, however late a loaded machine runs the timers.
class DbLinkLongTimeOutTest : public DbLinkTest
{
protected:
    static constexpr int kLongTimeoutMs = 5000;
    void configure() override { config.set("db/timeout_ms", kLongTimeoutMs); }
};

TEST_F(DbLinkLongTimeOutTest, TimeOutIsReadAtEveryCall)
{
    config.set("db/timeout_ms", 50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(onWorker<Employee::Ptr>([&] { return db->login("CARD-1"); }));
    EXPECT_LT(clock.elapsed(), kLongTimeoutMs / 2);
}

TEST_F(DbLinkRequestsTest, TimeOutBelowOneWaitsTheDefaultWithAWarning)
{
    // The service answers, but only long after the default time-out: a call that waits
    // without bound gets the answer, one that gives up at once returns before the default.
    service->script = [this](const QJsonObject& request, QByteArray&, QJsonObject&) {
        const QByteArray id = request.value("id").toString().toUtf8();
        QTimer::singleShot(4000, &service->peer, [this, id] {
            service->peer.publish(answerTopic("zol", id),
                                  json(answer("getBlacklistedSmartCard", 0, QJsonArray{kBlacklisted})));
        });
        return false;
    };
    for (const int setting : {0, -5}) {
        for (const bool worker : {false, true}) {
            SCOPED_TRACE(std::to_string(setting) + (worker ? " on the worker" : " on the main thread"));
            config.set("db/timeout_ms", setting);
            log.clear();
            QElapsedTimer clock;
            clock.start();
            const SCBlacklistEntry::Ptr entry =
                worker ? onWorker<SCBlacklistEntry::Ptr>([&] { return db->findSCTicket("04AABBCC"); })
                       : db->findSCTicket("04AABBCC");
            EXPECT_FALSE(entry);
            EXPECT_GE(clock.elapsed(), 500);
            EXPECT_LT(clock.elapsed(), 3500);
            // Said once for each value the setting holds.
            if (!worker) {
                EXPECT_TRUE(log.contains("[warning] [configuration] Setting db/timeout_ms is '" + QString::number(setting)
                                         + "', not a whole number from 1 up: taking its default 500"));
            }
        }
    }
}

TEST_F(DbLinkRequestsTest, AnswerWithAnotherIdDoesNotCompleteTheCall)
{
    // The service answers on another id, as a late answer to an earlier request would come.
    service->script = [](const QJsonObject& request, QByteArray& id, QJsonObject& reply) {
        id = QByteArray::number(request.value("id").toString().toInt() + 17);
        reply = answer("getBlacklistedSmartCard", 0, QJsonArray{kBlacklisted});
        return true;
    };
    SCBlacklistEntry::Ptr relayed;
    QObject::connect(db.get(), &DBManager::onFindSCTicketResponse,
                     [&](SCBlacklistEntry::Ptr entry) { relayed = entry; });

    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker" : "main thread");
        relayed.reset();
        log.clear();
        const SCBlacklistEntry::Ptr entry =
            worker ? onWorker<SCBlacklistEntry::Ptr>([&] { return db->findSCTicket("04CLEAN"); })
                   : db->findSCTicket("04CLEAN");
        EXPECT_FALSE(entry) << "a clean card took another card's blacklist entry";
        // Still handled as an answer, and said to be someone else's.
        EXPECT_TRUE(relayed);
        EXPECT_TRUE(log.contains("Ignoring 'getBlacklistedSmartCard' answer to request "));
    }
}

TEST_F(DbLinkRequestsTest, LateAnswerGoesOutOnTheSignalButNotToTheNextCall)
{
    // First request unanswered; the next is answered first with the late one, then its own.
    QList<QByteArray> ids;
    service->script = [&](const QJsonObject& request, QByteArray& id, QJsonObject& reply) {
        ids.append(request.value("id").toString().toUtf8());
        if (ids.size() == 1)
            return false;
        service->peer.publish(answerTopic("zol", ids.first()),
                              json(answer("getBlacklistedSmartCard", 0,
                                          QJsonArray{QJsonObject{{"smartCardBlacklistUid", "04LATE"}, {"reason", 1}}})));
        id = ids.last();
        reply = answer("getBlacklistedSmartCard", 0,
                       QJsonArray{QJsonObject{{"smartCardBlacklistUid", "04OWN"}, {"reason", 2}}});
        return true;
    };
    QStringList relayed;
    QObject::connect(db.get(), &DBManager::onFindSCTicketResponse,
                     [&](SCBlacklistEntry::Ptr entry) { relayed.append(entry ? entry->uid() : "null"); });

    EXPECT_FALSE(db->findSCTicket("04LATE"));
    const SCBlacklistEntry::Ptr own = onWorker<SCBlacklistEntry::Ptr>([&] { return db->findSCTicket("04OWN"); });
    ASSERT_TRUE(own);
    EXPECT_EQ(own->uid(), "04OWN");
    EXPECT_EQ(relayed, (QStringList{"04LATE", "04OWN"}));
}

TEST_F(DbLinkRequestsTest, AnswerThatArrivesTwiceCompletesOnlyItsOwnCall)
{
    // The first request is answered twice; the second one is not answered at all, but the
    // copy of the first answer comes while it waits.
    QList<QByteArray> ids;
    service->script = [&](const QJsonObject& request, QByteArray& id, QJsonObject& reply) {
        ids.append(request.value("id").toString().toUtf8());
        const QJsonObject first = answer("loginCard", 0, QJsonArray{kEmployee});
        if (ids.size() == 2) {
            service->peer.publish(answerTopic("zol", ids.first()), json(first));
            return false;
        }
        id = ids.first();
        reply = first;
        return true;
    };
    QStringList relayed;
    QObject::connect(db.get(), &DBManager::onLoginResponse, [&](Employee::Ptr employee) {
        relayed.append(employee ? employee->toJson().value("firstname").toString() : "null");
    });

    const Employee::Ptr first = db->login("CARD-1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->toJson(), kEmployee);
    log.clear();
    EXPECT_FALSE(onWorker<Employee::Ptr>([&] { return db->login("CARD-2"); }))
        << "the second card was logged in as the first one's employee";
    EXPECT_EQ(ids.size(), 2);
    EXPECT_EQ(relayed, (QStringList{"Ana", "Ana"}));
    EXPECT_TRUE(log.contains("Ignoring 'loginCard' answer to request " + QString::fromUtf8(ids.first())));
}

TEST_F(DbLinkRequestsTest, TwoCallsWaitingAtOnceEachGetTheirOwnAnswer)
{
    // The controller's log-in on the main thread runs its loop while the worker's log-in waits:
    // answers are sent in reverse order.
    QList<QJsonObject> held;
    service->script = [&](const QJsonObject& request, QByteArray&, QJsonObject&) {
        held.append(request);
        if (held.size() == 2) {
            for (int i = 1; i >= 0; --i) {
                const QJsonObject r = held.at(i);
                const QString card = r.value("params").toArray().first().toObject().value("value").toString();
                service->peer.publish(answerTopic("zol", r.value("id").toString().toUtf8()),
                                      json(answer("loginCard", 0, QJsonArray{QJsonObject{{"card", card}}})));
            }
        }
        return false;
    };
    config.set("db/timeout_ms", 3000);

    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    std::atomic<bool> done{false};
    Employee::Ptr onWorkerThread;
    QMetaObject::invokeMethod(&context, [&] {
        onWorkerThread = db->login("WORKER");
        done = true;
    });
    ASSERT_TRUE(service->peer.waitForMessage(kRequestTopic, 1));
    const Employee::Ptr onMain = db->login("MAIN");
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    thread.quit();
    thread.wait();

    ASSERT_TRUE(onMain);
    ASSERT_TRUE(onWorkerThread);
    EXPECT_EQ(onMain->toJson().value("card").toString(), "MAIN");
    EXPECT_EQ(onWorkerThread->toJson().value("card").toString(), "WORKER");
}

TEST_F(DbLinkLongTimeOutTest, EmptyKeysAreAnsweredAtOnceWithoutARequest)
{
    int nullAnswers = 0;
    QObject::connect(db.get(), &DBManager::onFindQRTicketResponse, [&](qrticket_ptr t) { nullAnswers += !t; });
    QObject::connect(db.get(), &DBManager::onFindSCTicketResponse, [&](SCBlacklistEntry::Ptr e) { nullAnswers += !e; });
    QObject::connect(db.get(), &DBManager::onLoginResponse, [&](Employee::Ptr e) { nullAnswers += !e; });

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(db->findQRTicket(""));
    EXPECT_FALSE(onWorker<SCBlacklistEntry::Ptr>([&] { return db->findSCTicket(""); }));
    EXPECT_FALSE(db->login(""));
    EXPECT_LT(clock.elapsed(), kLongTimeoutMs / 2) << "an empty key waited for an answer";
    EXPECT_EQ(nullAnswers, 3);

    ASSERT_TRUE(service->peer.sync());
    ASSERT_TRUE(unit->sync());
    EXPECT_TRUE(service->requests().isEmpty());
}

TEST_F(DbLinkRequestsTest, DeviceRecordIsSwappedSafelyWhileTheWorkerReadsIt)
{
    status({{"service", true}, {"device", QJsonObject{{"id", 1}, {"userId", 0}}}});
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    QThread* reader = QThread::create([&] {
        while (!stop) {
            const Device::Ptr device = db->device();
            if (device && device->id() > 0)
                ++reads;
        }
    });
    reader->start();
    for (int i = 1; i <= 40; ++i)
        status({{"service", true}, {"device", QJsonObject{{"id", i}, {"userId", i}}}});
    stop = true;
    reader->wait();
    delete reader;
    EXPECT_GT(reads.load(), 0);
    ASSERT_TRUE(db->device());
    EXPECT_EQ(db->device()->userId(), 40);
}
