// A large master-data set (20,000 stops, 2,000 stop groups, 20,000 memberships
// and axis stops on 200 axes, 50,000 base fares, 5,000 fare products with
// 75,000 links) answered by a local HTTP back office: the route and fare
// managers take it from the answer to the saved files, and load it again. The
// floor is a bare sqlite3 insert of the same rows, one prepared statement and
// one transaction per table, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "data/Connector.h"
#include "data/FareManager.h"
#include "data/RouteManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

// The test back office, built into this program (the bench links no test library).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#include "support/httpserver.cpp"
#include "support/moc_httpserver.cpp"
#pragma GCC diagnostic pop

namespace {

// These counts size both answers and are checked again after reloading. kStops also sets how many
// memberships and axis stops there are, one of each per stop.
constexpr int kStops = 20000;
constexpr int kStopGroups = 2000;
constexpr int kAxes = 200;
constexpr int kBaseFares = 50000;
constexpr int kFareProducts = 5000;
const QString kSerial = QStringLiteral("VX0042");

// Builds the object each record carries as its multiLanguageFieldsMap: a "name" member holding the
// Greek ("el") and English ("en") texts.
QJsonObject names(const QString &el, const QString &en)
{
    return QJsonObject{{"name", QJsonObject{{"el", el}, {"en", en}}}};
}

// Builds the route answer. Each stop belongs to group (i-1)/10+1 and to axis (i-1)/100+1, so
// 20,000 stops fill exactly 2,000 groups of ten and 200 axes of a hundred. For example, stop 15 is
// fifth in group 2 and fifteenth on axis 1.
QJsonObject routeAnswer()
{
    QJsonArray stops, groups, memberships, axes, axisStops;
    for (int i = 1; i <= kStops; ++i) {
        stops.append(QJsonObject{{"id", i}, {"carriersId", 3}, {"name", QStringLiteral("Stop %1").arg(i)},
                                 {"latitude", 37.9 + i * 1e-5}, {"longitude", 23.7 - i * 1e-5},
                                 {"userIdentifier", QStringLiteral("S%1").arg(i)},
                                 {"multiLanguageFieldsMap", names(QStringLiteral("Stasi %1").arg(i),
                                                                  QStringLiteral("Stop %1").arg(i))}});
        // The ordinal restarts at 1 in each group: stops 11 to 20 get ordinals 1 to 10 in group 2.
        memberships.append(QJsonObject{{"id", i}, {"stopGroupId", (i - 1) / 10 + 1}, {"stopId", i},
                                       {"ordinal", (i - 1) % 10 + 1}, {"enabled", true},
                                       {"stopName", QStringLiteral("Stop %1").arg(i)}});
        axisStops.append(QJsonObject{{"id", i}, {"axisId", (i - 1) / 100 + 1}, {"stopId", i},
                                     {"ordinal", (i - 1) % 100 + 1}, {"enabled", true}, {"duration", 2.5}});
    }
    // Each group sits on axis (i-1)/10+1, ten groups to an axis, so the 2,000 groups land on axes
    // 1 to 200 and none refers to an axis that doesn't exist.
    for (int i = 1; i <= kStopGroups; ++i) {
        groups.append(QJsonObject{{"id", i}, {"carriersId", 3}, {"name", QStringLiteral("Zone %1").arg(i)},
                                  {"userIdentifier", QStringLiteral("Z%1").arg(i)}, {"axisId", (i - 1) / 10 + 1},
                                  {"ordinal", (i - 1) % 10 + 1},
                                  {"multiLanguageFieldsMap", names(QStringLiteral("Zoni %1").arg(i),
                                                                   QStringLiteral("Zone %1").arg(i))}});
    }
    // The opposite axis pairs odd with the next even (1↔2, 3↔4). Because kAxes is even, the last
    // axis points back to 199, never to 201.
    for (int i = 1; i <= kAxes; ++i) {
        axes.append(QJsonObject{{"id", i}, {"carriersId", 3}, {"name", QStringLiteral("Line %1").arg(i)},
                                {"userIdentifier", QStringLiteral("L%1").arg(i)},
                                {"oppositeAxisId", i % 2 ? i + 1 : i - 1},
                                {"multiLanguageFieldsMap", names(QStringLiteral("Grammi %1").arg(i),
                                                                 QStringLiteral("Line %1").arg(i))}});
    }
    // The keys are the table names the managers look up in a sync answer. "resp" is OK so the
    // answer is taken as a success.
    return QJsonObject{{"resp", "OK"},           {"newsyncdate", "01/02/2026 10:00:00"},
                       {"Stops", stops},         {"StopGroups", groups},
                       {"StopGroupStops", memberships}, {"AxisStops", axisStops},
                       {"Axis", axes}};
}

// Builds the fare answer: four small code tables, 50,000 base fares, and 5,000 products with their
// five kinds of links.
QJsonObject fareAnswer()
{
    // Numbers the codes from 1 in list order. The link records below refer to these ids, e.g.
    // passenger type 1 is PT_FULL.
    const auto codes = [](const QStringList &list) {
        QJsonArray array;
        for (int i = 0; i < list.size(); ++i)
            array.append(QJsonObject{{"id", i + 1}, {"carriersId", 3}, {"code", list[i]}, {"name", list[i]}});
        return array;
    };
    QJsonArray baseFares, products, toBaseFares, toPassengerTypes, toMaterials, toMethods, toChannels;
    for (int i = 1; i <= kBaseFares; ++i) {
        // The from zone cycles through 1..2000, and each pass of 2,000 fares shifts the to zone
        // one further along. For i=1 from is 1 and zoneTo is (0+1)%2000+1 = 2. For i=2001 from is
        // 1 and zoneTo is (1+1)%2000+1 = 3.
        const int from = (i - 1) % kStopGroups + 1;
        // Every tenth fare is a city-zone fare. Its two stop groups are from and the one after it,
        // with 2000 wrapping to 1.
        const bool city = i % 10 == 0;
        baseFares.append(QJsonObject{
            {"id", i}, {"carriersId", 3}, {"code", QStringLiteral("BF%1").arg(i)}, {"isZoneFare", !city},
            {"isCityZoneFare", city}, {"zoneFrom", from}, {"zoneTo", ((i - 1) / kStopGroups + from) % kStopGroups + 1},
            {"fareAmount", 0.5 + (i % 7) * 0.1}, {"activationDate", "01/01/2026 00:00:00"},
            {"cityZoneFareStopGroups", city ? QJsonArray{from, from % kStopGroups + 1} : QJsonArray()},
            {"multiLanguageFieldsMap", names(QStringLiteral("Vasiko %1").arg(i), QStringLiteral("Base %1").arg(i))}});
    }
    // Running id of the product-to-base-fare links. Product p takes base fares (p-1)*10+1 through
    // p*10, so 5,000 × 10 uses each of the 50,000 base fares exactly once.
    int link = 0;
    for (int p = 1; p <= kFareProducts; ++p) {
        products.append(QJsonObject{
            {"id", p}, {"carriersId", 3}, {"code", QStringLiteral("FP%1").arg(p)}, {"validityUnit", "MINUTES"},
            {"validityDuration", 90}, {"expirationDate", 4102444800000.0}, {"fareFixed", 0.0},
            {"multiLanguageFieldsMap", names(QStringLiteral("Eisitirio %1").arg(p), QStringLiteral("Ticket %1").arg(p))}});
        for (int b = 0; b < 10; ++b)
            toBaseFares.append(QJsonObject{{"id", ++link}, {"fareProductId", p}, {"baseFareId", (p - 1) * 10 + b + 1}});
        // Two passenger types per product, with ids 2p-1 and 2p. The first is always type 1; the
        // second is 2 + p%3, which ranges over 2..4, within the four codes defined below.
        toPassengerTypes.append(QJsonObject{{"id", 2 * p - 1}, {"fareProductId", p}, {"passengerTypeId", 1}});
        toPassengerTypes.append(QJsonObject{{"id", 2 * p}, {"fareProductId", p}, {"passengerTypeId", 2 + p % 3}});
        // 1 + p%3 stays in 1..3, matching the three materials, methods and channels.
        toMaterials.append(QJsonObject{{"id", p}, {"fareProductId", p}, {"ticketMaterialId", 1 + p % 3}});
        toMethods.append(QJsonObject{{"id", p}, {"fareProductId", p}, {"paymentMethodId", 1 + p % 3}});
        toChannels.append(QJsonObject{{"id", p}, {"fareProductId", p}, {"paymentChannelId", 1 + p % 3}});
    }
    return QJsonObject{
        {"resp", "OK"},
        {"newsyncdate", "01/02/2026 11:00:00"},
        {"TicketMaterials", codes({"TM_PAPER_TICKET", "TM_SMART_CARD", "TM_QR"})},
        {"PassengerTypes", codes({"PT_FULL", "PT_REDUCED", "PT_STUDENT", "PT_SENIOR"})},
        {"PaymentChannels", codes({"PC_DRIVER", "PC_WEB", "PC_KIOSK"})},
        {"PaymentMethods", codes({"PM_CASH", "PM_CARD", "PM_WALLET"})},
        {"BaseFares", baseFares},
        {"FareProducts", products},
        {"FareProductBaseFares", toBaseFares},
        {"FareProductPassengerTypes", toPassengerTypes},
        {"FareProductTicketMaterials", toMaterials},
        {"FareProductPaymentMethods", toMethods},
        {"FareProductPaymentChannels", toChannels},
    };
}

// The answer is serialised once, on the first call, and shared after that. JSON building and
// encoding therefore never fall inside a timed span.
const QByteArray &routeBody()
{
    static const QByteArray body = QJsonDocument(routeAnswer()).toJson(QJsonDocument::Compact);
    return body;
}

const QByteArray &fareBody()
{
    static const QByteArray body = QJsonDocument(fareAnswer()).toJson(QJsonDocument::Compact);
    return body;
}

// ---- The floor: the same rows, as the records bind them, through bare sqlite3.

using Value = std::variant<std::monostate, qint64, double, std::string>;

// One table for the floor: its CREATE statement, the records' own INSERT statement, and every row
// as plain values ready for sqlite3 binding.
struct TableRows
{
    std::string create;
    std::string insert;
    std::vector<std::vector<Value>> rows;
};

// Makes each row the way the app does: it builds record T from the JSON element, lets it bind into
// a Qt query, then reads the bound values back. The floor then inserts exactly what the record
// would. The query is only prepared here, never executed.
template <class T>
TableRows tableRows(const QJsonObject &answer, const char *array, QSqlDatabase &db)
{
    TableRows table;
    table.create = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
                       .arg(T::dbTableName(), T::dbTableSchema())
                       .toStdString();
    table.insert = T::dbInsertStatement().toStdString();
    // The column count is taken from the number of '?' placeholders, so this relies on the insert
    // statement using positional placeholders only.
    const int columns = T::dbInsertStatement().count(QLatin1Char('?'));
    QSqlQuery query(db);
    query.prepare(T::dbInsertStatement());
    for (const QJsonValue &element : answer.value(QLatin1String(array)).toArray()) {
        T record(element.toObject());
        record.bindSql(query);
        // Null values become monostate, doubles and strings keep their type, and anything else
        // (ints, bools) is stored as a 64-bit integer.
        std::vector<Value> row;
        for (int i = 0; i < columns; ++i) {
            const QVariant value = query.boundValue(i);
            if (value.isNull())
                row.emplace_back(std::monostate());
            else if (value.type() == QVariant::Double)
                row.emplace_back(value.toDouble());
            else if (value.type() == QVariant::String)
                row.emplace_back(value.toString().toStdString());
            else
                row.emplace_back(value.toLongLong());
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Built once on first use, from freshly built answers rather than the serialised bodies. Both the
// benchmark and main call this before timing, so the Qt-side binding is never counted in the
// floor.
const std::vector<TableRows> &floorTables()
{
    static const std::vector<TableRows> tables = [] {
        std::vector<TableRows> out;
        const QJsonObject routes = routeAnswer();
        const QJsonObject fares = fareAnswer();
        {
            // An unopened-file connection is enough to prepare and bind.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-floor"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            db.open();
            using namespace ferovo;
            out.push_back(tableRows<Axis>(routes, "Axis", db));
            out.push_back(tableRows<AxisStop>(routes, "AxisStops", db));
            out.push_back(tableRows<Stop2>(routes, "Stops", db));
            out.push_back(tableRows<StopGroup2>(routes, "StopGroups", db));
            out.push_back(tableRows<StopGroupStops>(routes, "StopGroupStops", db));
            out.push_back(tableRows<BaseFare>(fares, "BaseFares", db));
            out.push_back(tableRows<TicketMaterial>(fares, "TicketMaterials", db));
            out.push_back(tableRows<PassengerType>(fares, "PassengerTypes", db));
            out.push_back(tableRows<PaymentMethod>(fares, "PaymentMethods", db));
            out.push_back(tableRows<PaymentChannel>(fares, "PaymentChannels", db));
            out.push_back(tableRows<FareProduct2>(fares, "FareProducts", db));
            out.push_back(tableRows<FareProductBaseFare>(fares, "FareProductBaseFares", db));
            out.push_back(tableRows<FareProductPassengerType>(fares, "FareProductPassengerTypes", db));
            out.push_back(tableRows<FareProductTicketMaterial>(fares, "FareProductTicketMaterials", db));
            out.push_back(tableRows<FareProductPaymentMethod>(fares, "FareProductPaymentMethods", db));
            out.push_back(tableRows<FareProductPaymentChannel>(fares, "FareProductPaymentChannels", db));
        }
        // The connection is removed only after the block above has closed, so no QSqlDatabase
        // handle to it is still alive when it goes.
        QSqlDatabase::removeDatabase(QStringLiteral("bench-floor"));
        return out;
    }();
    return tables;
}

size_t floorRowCount()
{
    size_t rows = 0;
    for (const TableRows &table : floorTables())
        rows += table.rows.size();
    return rows;
}

// The floor insert: for each table it creates the table, opens one transaction, prepares one
// statement, and then binds, steps and resets it once per row.
bool bareInsert(const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = true;
    for (const TableRows &table : floorTables()) {
        sqlite3_exec(db, table.create.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, table.insert.c_str(), -1, &stmt, nullptr);
        for (const std::vector<Value> &row : table.rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                // sqlite3 parameter positions start at 1, while the row vector starts at 0.
                const int pos = static_cast<int>(i) + 1;
                const Value &value = row[i];
                if (std::holds_alternative<qint64>(value))
                    sqlite3_bind_int64(stmt, pos, std::get<qint64>(value));
                else if (std::holds_alternative<double>(value))
                    sqlite3_bind_double(stmt, pos, std::get<double>(value));
                else if (std::holds_alternative<std::string>(value))
                    sqlite3_bind_text(stmt, pos, std::get<std::string>(value).c_str(), -1, SQLITE_STATIC);
                else
                    sqlite3_bind_null(stmt, pos);
            }
            // The step comes before "&& ok", so it still runs after an earlier failure; every row
            // is attempted and one failure marks the whole insert as failed.
            ok = sqlite3_step(stmt) == SQLITE_DONE && ok;
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
    sqlite3_close(db);
    return ok;
}

// ---- The managers.

// The back office of the run; answers are built once and served as they are.
testsupport::HttpServer *gServer = nullptr;
// The shared clock, started in main. The handler stamps the moment each answer is handed out, and
// the benchmark measures from that stamp, so each span starts when the answer leaves the server.
QElapsedTimer gClock;
qint64 gRouteAnswerAt = 0;
qint64 gFareAnswerAt = 0;

// A request whose syncTables contains 1 gets the route answer; any other request to this path gets
// the fare answer. The timestamp is taken just before the prebuilt body is returned.
void serveAnswers(testsupport::HttpServer &server)
{
    server.route("/web/api/sync_bo", [](const testsupport::HttpRequest &request) {
        const QJsonArray tables = request.json().value("syncTables").toArray();
        if (tables.contains(1)) {
            gRouteAnswerAt = gClock.elapsed();
            return testsupport::HttpResponse::text(routeBody(), 200, "application/json");
        }
        gFareAnswerAt = gClock.elapsed();
        return testsupport::HttpResponse::text(fareBody(), 200, "application/json");
    });
}

// Runs a nested event loop until the manager emits syncEnded or 120 s pass, and returns whether
// the signal came. Both connections have the loop as context, so they are dropped when the loop
// goes out of scope.
template <class Manager>
bool waitForSyncEnd(Manager &manager)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool ended = false;
    QObject::connect(&manager, &Manager::syncEnded, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(120000);
    loop.exec();
    return ended;
}

// Millisecond sums over all iterations; the benchmark and main divide them by runs to get
// averages.
struct Figures
{
    double answerToSaved = 0;  // both answers: parse, link and save, summed
    double routes = 0;         // of which the route answer
    double fares = 0;          // and the fare answer
    double linked = 0;         // of which answer to linked (parse, records, association)
    double loaded = 0;         // load and link of both files at the next start
    double floor = 0;
    int runs = 0;
};
Figures gFigures;

void BM_MasterDataSync(benchmark::State &state)
{
    // Builds the floor rows before the first iteration so that work doesn't land in its timings.
    floorTables();
    for (auto _ : state) {
        // Floor first, on a file of its own.
        QTemporaryDir floorDir;
        QElapsedTimer floorTimer;
        floorTimer.start();
        if (!bareInsert(floorDir.filePath("bare.db")))
            state.SkipWithError("bare insert failed");
        const double floorMs = floorTimer.nsecsElapsed() / 1e6;

        QTemporaryDir dir;
        ferovo::Connector connector;
        connector.setUrl(gServer->url());
        connector.setStoragePath(dir.path());
        connector.setTimeout(600000);
        double answerToSaved = 0;
        double linked = 0;
        double loaded = 0;
        {
            // This scope destroys both managers before the reload scope below builds new ones over
            // the same saved files.
            ferovo::RouteManager routes(connector, kSerial, dir.path());
            ferovo::FareManager fares(connector, routes, kSerial, dir.path());
            routes.start(30);
            if (!waitForSyncEnd(routes))
                state.SkipWithError("no route answer");
            // "linked" runs from the answer being handed out until syncEnded. The route span then
            // continues through waitForSaves to reach "saved".
            linked += gClock.elapsed() - gRouteAnswerAt;
            routes.waitForSaves();
            const double routeMs = gClock.elapsed() - gRouteAnswerAt;

            // The fare sync starts only after the routes are saved, and FareManager is given the
            // route manager it was built with.
            fares.start(2);
            if (!waitForSyncEnd(fares))
                state.SkipWithError("no fare answer");
            linked += gClock.elapsed() - gFareAnswerAt;
            fares.waitForSaves();
            const double fareMs = gClock.elapsed() - gFareAnswerAt;
            answerToSaved = routeMs + fareMs;
            gFigures.routes += routeMs;
            gFigures.fares += fareMs;
        }
        {
            // The next start: open, load and link both files.
            QElapsedTimer timer;
            timer.start();
            ferovo::RouteManager routes(connector, kSerial, dir.path());
            ferovo::FareManager fares(connector, routes, kSerial, dir.path());
            routes.loadFromDb();
            routes.associate();
            fares.loadFromDb();
            fares.associate();
            loaded = timer.nsecsElapsed() / 1e6;
            // Spot checks that the data survived the save and reload: the axis count, the highest
            // stop and base fare ids, and the ten base-fare links of the last product.
            if (routes.findAllAxis().size() != kAxes || !routes.findStop(kStops) || !fares.findBaseFare(kBaseFares)
                || fares.findFareProduct(kFareProducts)->baseFares().size() != 10)
                state.SkipWithError("data lost on the way");
        }
        // With UseManualTime, the reported iteration time is only answer-to-saved, in seconds. The
        // floor and the reload are kept as separate figures.
        state.SetIterationTime(answerToSaved / 1000.0);
        gFigures.answerToSaved += answerToSaved;
        gFigures.linked += linked;
        gFigures.loaded += loaded;
        gFigures.floor += floorMs;
        ++gFigures.runs;
    }
    // The counters are averages over every run so far, reported once after the loop.
    state.counters["rows"] = static_cast<double>(floorRowCount());
    state.counters["floor_ms"] = gFigures.floor / gFigures.runs;
    state.counters["routes_ms"] = gFigures.routes / gFigures.runs;
    state.counters["fares_ms"] = gFigures.fares / gFigures.runs;
    state.counters["linked_ms"] = gFigures.linked / gFigures.runs;
    state.counters["loaded_ms"] = gFigures.loaded / gFigures.runs;
}

// The managers' own timing lines (load, link, save per table) go to stderr
// when ZOL_BENCH_LOG is set; every other line is dropped.
void benchLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The environment is read once; only lines containing "msec(s)" are passed through, and every
    // other message is swallowed.
    static const bool show = qEnvironmentVariableIsSet("ZOL_BENCH_LOG");
    if (show && message.contains(QLatin1String("msec(s)")))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

// Three iterations, reported in milliseconds from the manually set times.
BENCHMARK(BM_MasterDataSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The unit logs at information level; the lines are built but go nowhere here.
    qInstallMessageHandler(benchLog);
    // Turns off debug output in every logging category, so those lines never reach the handler at
    // all.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    gClock.start();
    testsupport::HttpServer server;
    gServer = &server;
    serveAnswers(server);
    // Building the bodies and counting the floor rows here does all of that work before any
    // benchmark timing starts.
    std::printf("route answer %.1f MB, fare answer %.1f MB, %zu rows\n", routeBody().size() / 1048576.0,
                fareBody().size() / 1048576.0, floorRowCount());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The guard skips the summary when no iteration ran, for example when the benchmark was
    // filtered out, and so avoids dividing by zero.
    if (gFigures.runs > 0) {
        const double saved = gFigures.answerToSaved / gFigures.runs;
        const double floor = gFigures.floor / gFigures.runs;
        std::printf("answer to saved %.0f ms (routes %.0f, fares %.0f; linked after %.0f), loaded again %.0f ms, "
                    "bare sqlite3 floor %.0f ms: saved/floor %.2f, loaded/floor %.2f\n",
                    saved, gFigures.routes / gFigures.runs, gFigures.fares / gFigures.runs,
                    gFigures.linked / gFigures.runs, gFigures.loaded / gFigures.runs, floor, saved / floor,
                    (gFigures.loaded / gFigures.runs) / floor);
    }
    return 0;
}
