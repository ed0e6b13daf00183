#include "routemanager_fixture.h"
#include "support/sqlitelock.h"

#include <QRegularExpression>
#include <QSqlQuery>

using namespace masterdatatest;

namespace {

// Every table of a back-office answer `copies` times over, each copy with ids of its own, so
// that a save needs pages that a file holding only its tables does not have.
QJsonObject padded(const QJsonObject& answer, int copies)
{
    QJsonObject result = answer;
    for (auto it = answer.begin(); it != answer.end(); ++it) {
        if (!it.value().isArray())
            continue;
        QJsonArray rows;
        for (int copy = 0; copy < copies; ++copy) {
            for (const QJsonValue& row : it.value().toArray()) {
                QJsonObject record = row.toObject();
                record.insert("id", record.value("id").toInt() + copy * 10000);
                rows.append(record);
            }
        }
        result.insert(it.key(), rows);
    }
    return result;
}

constexpr int kCopies = 20;
const QString kStoreTag = QStringLiteral("[db::customer] ");
const QRegularExpression kRepeatCount(QStringLiteral(" \\((\\d+) identical errors suppressed\\)$"));

// The store's lines of one save onto a full `file` that break the rule: each line names the
// file, each distinct error comes once as it happens and, when it came again, once more at the
// end of the save with the number of the others. `met` is how often the disk was full in all.
QStringList linesBreakingTheRule(const QStringList& lines, const QString& file, int& met)
{
    QStringList broken;
    QStringList first;
    QHash<QString, int> repeats;
    for (const QString& line : lines) {
        if (!line.startsWith(kStoreTag + file + ": ERROR: "))
            broken.append("not naming " + file + ": " + line);
        const QRegularExpressionMatch count = kRepeatCount.match(line);
        if (!count.hasMatch()) {
            if (first.contains(line))
                broken.append("logged again: " + line);
            first.append(line);
            continue;
        }
        const QString text = line.left(count.capturedStart());
        if (!first.contains(text) || repeats.contains(text))
            broken.append("count without its error, or twice: " + line);
        repeats.insert(text, count.captured(1).toInt());
    }
    met = 0;
    for (const QString& text : qAsConst(first)) {
        if (text.contains(": ERROR: database or disk is full"))
            met += 1 + repeats.value(text);
    }
    return broken;
}

// The first few of `lines`, for a failure message.
std::string some(const QStringList& lines)
{
    return lines.mid(0, 5).join('\n').toStdString();
}

class FullDisk : public MasterData
{
protected:
    // The store's lines, as the store wrote them; each must be an error.
    QStringList storeLines() const
    {
        QStringList found;
        for (const QString& line : log.lines()) {
            const int tag = line.indexOf(kStoreTag);
            if (tag < 0)
                continue;
            EXPECT_TRUE(line.left(tag).endsWith("] [error] ")) << line.toStdString();
            found.append(line.mid(tag));
        }
        return found;
    }

    // The store's lines since the log was cleared keep the rule; returns how often the disk was full.
    int expectEachErrorOnceNaming(const QString& file) const
    {
        int met = 0;
        const QStringList broken = linesBreakingTheRule(storeLines(), file, met);
        EXPECT_TRUE(broken.isEmpty()) << broken.size() << " lines break the rule, as\n" << some(broken);
        return met;
    }
};

TEST_F(FullDisk, RouteSaveLogsEachErrorOnceWithTheCountOfTheOthers)
{
    backOffice.routeAnswer = padded(backOfficeAnswer("routes_full.json"), kCopies);
    makeRoutes();
    testsupport::FullFile full(routesDb());
    ASSERT_TRUE(full.full());
    log.clear();

    routes->start(30);
    ASSERT_TRUE(waitForRouteSyncEnds(1));
    routes->waitForSaves();

    // Many rows failed, each told by a count rather than by lines of its own.
    EXPECT_GE(expectEachErrorOnceNaming("routes.db"), kCopies);
    EXPECT_TRUE(log.contains("[ferovo::RouteManager] WARNING: Route Data not saved completely. Last Sync Date kept."));
    EXPECT_EQ(syncState("routesLastSyncDate"), "<missing>");

    // The next synchronisation's save is a window of its own: its errors are told again.
    log.clear();
    routes->syncWithFerovo();
    ASSERT_TRUE(waitForRouteSyncEnds(2));
    routes->waitForSaves();
    EXPECT_GE(expectEachErrorOnceNaming("routes.db"), kCopies);
}

TEST_F(FullDisk, FareSaveLogsEachErrorOnceNamingTheFaresFile)
{
    startRoutesWith(backOfficeAnswer("routes_full.json"));
    backOffice.fareAnswer = padded(backOfficeAnswer("fares_full.json"), kCopies);
    makeFares();
    testsupport::FullFile full(faresDb());
    ASSERT_TRUE(full.full());
    log.clear();

    fares->start(2);
    ASSERT_TRUE(waitForFareSyncEnds(1));
    fares->waitForSaves();

    EXPECT_GE(expectEachErrorOnceNaming("fares.db"), kCopies);
    EXPECT_EQ(syncState("faresLastSyncDate"), "<missing>");
}

}  // namespace
