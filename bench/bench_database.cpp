// 100,000 stop-group-member rows through ferovo::Database::insert against the
// same rows through one bare prepared sqlite3 statement in one transaction;
// then a fare manager's worth of base fares (50,000, each with its activation
// date as the back office sends it) through ferovo::Database::insert.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "ferovo/BaseFare.h"
#include "ferovo/Database.h"
#include "ferovo/StopGroupStops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each row count here is shared by both stop-group benchmarks and by their items-processed
// figures, so their throughputs compare directly.
constexpr int kRows = 100000;

// Field order follows the insert statement's parameters 1 to 10 as BM_BareSqliteInsert binds them.
struct Row
{
    int id, stopGroupId, stopId, ordinal;
    std::string stopIdentifier, stopName;
    bool enabled;
    double latitude, longitude;
    int mainId;
};

const std::vector<Row> &rows()
{
    // Built once, on the first call; later calls return the same vector. Example, i = 25: id 26,
    // stopGroupId 1, stopId 100025, ordinal 5, "S25", enabled (25 % 3 is 1), mainId 4. Twenty
    // members share each group, and every third row is disabled.
    static const std::vector<Row> data = [] {
        std::vector<Row> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            out.push_back({i + 1, i / 20, 100000 + i, i % 20, "S" + std::to_string(i), "Stop " + std::to_string(i),
                           i % 3 != 0, 37.9 + i * 1e-6, 23.7 - i * 1e-6, i % 7});
        return out;
    }();
    return data;
}

const ferovo::StopGroupStops::List &records()
{
    // These are the same values as rows(), carried through QJsonObject into StopGroupStops, so
    // both stop-group benchmarks write identical data.
    static const ferovo::StopGroupStops::List data = [] {
        ferovo::StopGroupStops::List out;
        out.reserve(kRows);
        for (const Row &r : rows()) {
            out.append(ferovo::StopGroupStops::Ptr(new ferovo::StopGroupStops(QJsonObject{
                {"id", r.id}, {"stopGroupId", r.stopGroupId}, {"stopId", r.stopId}, {"ordinal", r.ordinal},
                {"stopIdentifier", QString::fromStdString(r.stopIdentifier)},
                {"stopName", QString::fromStdString(r.stopName)}, {"enabled", r.enabled},
                {"latitude", r.latitude}, {"longitude", r.longitude}, {"mainId", r.mainId}})));
        }
        return out;
    }();
    return data;
}

constexpr int kBaseFares = 50000;

const ferovo::BaseFare::List &baseFares()
{
    static const ferovo::BaseFare::List data = [] {
        ferovo::BaseFare::List out;
        out.reserve(kBaseFares);
        const QDateTime first(QDate(2023, 1, 1), QTime(6, 0));
        for (int i = 0; i < kBaseFares; ++i) {
            // Activation dates step 3607 seconds per fare, so they never repeat. Example, i = 1:
            // 06:00:00 plus 3607 s gives "01/01/2023 07:00:07".
            out.append(ferovo::BaseFare::Ptr(new ferovo::BaseFare(QJsonObject{
                {"id", i + 1}, {"carriersId", 3}, {"mainId", i % 50}, {"code", "BF" + QString::number(i)},
                {"isAxisFare", i % 2 == 0}, {"isZoneFare", i % 2 == 1}, {"isKmFare", false},
                {"isCityZoneFare", i % 5 == 0}, {"fareAmount", 1.2 + (i % 30) * 0.1},
                {"sameSateFareAmount", 1.0}, {"acrossStateFareAmount", 2.0}, {"acrossCarriersFareAmount", 3.0},
                {"minKmFareAmount", 0.5},
                {"activationDate", first.addSecs(qint64(i) * 3607).toString("dd/MM/yyyy hh:mm:ss")},
                {"zoneFrom", i % 40}, {"zoneTo", (i + 3) % 40}, {"cityZoneFareStopGroups", QJsonArray{1, 2, 3}},
                {"multiLanguageFieldsMap", QJsonObject{{"name", QJsonObject{{"el", "Vasiko"}, {"en", "Base"}}}}}})));
        }
        return out;
    }();
    return data;
}

// Per-iteration times in milliseconds, filled by RatioReporter. They stay zero when a benchmark is
// filtered out of the run.
struct Figures
{
    double realMs = 0;
    double cpuMs = 0;
};
Figures gStore;
Figures gBare;

void BM_DatabaseInsert(benchmark::State &state)
{
    const auto &list = records();
    // Each iteration gets a fresh directory and an empty table. Creation and deletion run with the
    // timer paused, so only the insert call is measured.
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto *db = new ferovo::Database(dir.filePath("routes.db"));
        db->createTable<ferovo::StopGroupStops>();
        state.ResumeTiming();
        if (!db->insert<ferovo::StopGroupStops>(list))
            state.SkipWithError("insert failed");
        state.PauseTiming();
        // The database is deleted inside the loop body, before dir goes out of scope and removes
        // its directory.
        delete db;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BareSqliteInsert(benchmark::State &state)
{
    const auto &data = rows();
    // Schema and insert text come from StopGroupStops itself, so this table and its column order
    // match the one Database::insert fills.
    const std::string create = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
                                   .arg(ferovo::StopGroupStops::dbTableName(),
                                        ferovo::StopGroupStops::dbTableSchema())
                                   .toStdString();
    const std::string insert = ferovo::StopGroupStops::dbInsertStatement().toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(dir.filePath("bare.db")).constData(), &db);
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
        state.ResumeTiming();

        sqlite3_stmt *stmt = nullptr;
        // The timed part is BEGIN, prepare, every step, finalize and COMMIT: one transaction for
        // all rows.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr);
        for (const Row &r : data) {
            sqlite3_bind_int(stmt, 1, r.id);
            sqlite3_bind_int(stmt, 2, r.stopGroupId);
            sqlite3_bind_int(stmt, 3, r.stopId);
            sqlite3_bind_int(stmt, 4, r.ordinal);
            // SQLITE_STATIC is enough here: the strings belong to the static rows() vector, which
            // outlives the statement.
            sqlite3_bind_text(stmt, 5, r.stopIdentifier.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 6, r.stopName.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(stmt, 7, r.enabled ? 1 : 0);
            sqlite3_bind_double(stmt, 8, r.latitude);
            sqlite3_bind_double(stmt, 9, r.longitude);
            sqlite3_bind_int(stmt, 10, r.mainId);
            // A failed step marks the benchmark skipped, but the loop still runs through the
            // remaining rows.
            if (sqlite3_step(stmt) != SQLITE_DONE)
                state.SkipWithError("step failed");
            // The reset lets the one prepared statement run again. All ten parameters are rebound
            // for each row, so no stale value carries over.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BaseFareInsert(benchmark::State &state)
{
    const auto &list = baseFares();
    // Same pattern as BM_DatabaseInsert, with BaseFare rows and their string activation dates.
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto *db = new ferovo::Database(dir.filePath("fares.db"));
        db->createTable<ferovo::BaseFare>();
        state.ResumeTiming();
        if (!db->insert<ferovo::BaseFare>(list))
            state.SkipWithError("insert failed");
        state.PauseTiming();
        delete db;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBaseFares);
}

// Prints both figures and their ratio at the end of the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Aggregate runs such as means are skipped, and so are runs with no iterations.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The adjusted times are per iteration, in the unit set at registration
            // (milliseconds).
            const Figures figures{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};  // in ms
            // The name is matched by prefix because the registration adds suffixes such as the
            // iteration count and real-time marker.
            if (run.benchmark_name().find("BM_DatabaseInsert") == 0)
                gStore = figures;
            else if (run.benchmark_name().find("BM_BareSqliteInsert") == 0)
                gBare = figures;
        }
    }
};

}  // namespace

// Five fixed iterations each insert the full list. Real time is reported because sqlite's file
// writes are waited for, not spent as CPU.
BENCHMARK(BM_DatabaseInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareSqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BaseFareInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The unit runs at log level 2: statement debug lines are filtered out.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The static row lists are built here, once, before any benchmark starts.
    records();
    baseFares();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio line needs both figures. The bare CPU time must be nonzero because it is a
    // divisor.
    if (gStore.realMs > 0 && gBare.realMs > 0 && gBare.cpuMs > 0)
        std::printf("%d rows: Database::insert %.1f ms (cpu %.1f), bare sqlite3 %.1f ms (cpu %.1f), "
                    "ratio %.2f (cpu %.2f)\n",
                    kRows, gStore.realMs, gStore.cpuMs, gBare.realMs, gBare.cpuMs, gStore.realMs / gBare.realMs,
                    gStore.cpuMs / gBare.cpuMs);
    return 0;
}
