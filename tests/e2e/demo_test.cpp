#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// The demo of the README, run to its end after the trip, in a hurry.
struct DemoRun {
    explicit DemoRun(const QStringList& more = {})
    {
        QProcess demo;
        demo.setProcessChannelMode(QProcess::SeparateChannels);
        demo.start(QStringLiteral(ZOL_DEMO), QStringList{QStringLiteral("--once"), QStringLiteral("--fast"),
                                                          QStringLiteral("-d"), dir.path()}
                                                 + more);
        finished = demo.waitForFinished(120000);
        out = QString::fromUtf8(demo.readAllStandardOutput());
        err = QString::fromUtf8(demo.readAllStandardError());
        normalExit = demo.exitStatus() == QProcess::NormalExit;
        exitCode = demo.exitCode();
    }

    // The demo's first line that names `event`, or an empty text.
    QString line(const char* event) const
    {
        for (const QString& l : out.split(QLatin1Char('\n'))) {
            if (l.contains(QLatin1String(event)))
                return l;
        }
        return {};
    }

    QTemporaryDir dir;
    bool finished = false;
    QString out;
    QString err;
    bool normalExit = false;
    int exitCode = -1;
};

}  // namespace

// Every verdict as expected, one line per event, and the passenger screens written as pictures.
TEST(Demo, PlaysTheTripAndWritesThePassengerScreens)
{
    const DemoRun run;
    ASSERT_TRUE(run.dir.isValid());
    ASSERT_TRUE(run.finished) << run.out.toStdString();
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("trip done: every verdict as expected")) << run.out.toStdString();
    EXPECT_TRUE(run.line("sales UI: basket").endsWith("issued by the database service, shown to the passenger"))
        << run.out.toStdString();
    for (const char* event : {"card VaxoDESv3", "card VaxoDESv2", "card VaxoDOR", "card VaxoLUCv2", "card EMV",
                              "QR ticket no.", "Already Validated", "stop announcement played"})
        EXPECT_TRUE(run.out.contains(QLatin1String(event))) << event;

    const QDir screens(run.dir.filePath(QStringLiteral("screens")));
    const QStringList files = screens.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    EXPECT_GE(files.size(), 10);
    QSet<QByteArray> different;
    for (const QString& file : files) {
        const QImage image(screens.filePath(file));
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(image.size(), QSize(256, 128));
        different.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }
    // Idle, busy, the results and the basket: not one picture over and over.
    EXPECT_GE(different.size(), 6);
}

// A database service that answers the issue request late: longer than the unit waits by
// default, within the demo's room, and longer than the screen of the passenger before stays
// up, so that the unit puts the basket on the passenger screen before it is issued. The bank
// card pays all the same: it is tapped once the unit holds the issued basket and shows it.
TEST(Demo, BankCardPaysForABasketThatIsIssuedLate)
{
    const DemoRun run({QStringLiteral("--issue-late"), QStringLiteral("3500")});
    ASSERT_TRUE(run.finished) << run.out.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.line("sales UI: basket").endsWith("issued by the database service, shown to the passenger"))
        << run.out.toStdString();
    EXPECT_TRUE(run.line("card EMV").endsWith("-> VALID")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("trip done: every verdict as expected")) << run.out.toStdString();
}

// A database service that answers later than the unit waits, even with the demo's room: the
// unit clears the basket, and the demo says so instead of a verdict on a bank card that found
// nothing to pay for; the trip goes on and the exit status tells of it.
TEST(Demo, SaysSoWhenTheIssueAnswerComesTooLate)
{
    // Beyond the demo's wait for the database service, so always too late however loaded the
    // machine is: the delay starts only when the request has reached the service.
    const DemoRun run({QStringLiteral("--issue-late"), QStringLiteral("7000")});
    ASSERT_TRUE(run.finished) << run.out.toStdString();
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.line("sales UI: basket")
                    .endsWith("the issue answer came too late: the unit stopped waiting for it and cleared the basket"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("no bank card tapped")) << run.out.toStdString();
    EXPECT_TRUE(run.line("card EMV").isEmpty()) << run.line("card EMV").toStdString();
    EXPECT_TRUE(run.out.contains("stop announcement played")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("trip done: 1 event(s) not as expected")) << run.out.toStdString();
}

// An issue delay that is no whole number of milliseconds is refused before anything starts, as a
// tool refuses a wrong option, instead of being taken as no delay at all. Whole numbers, none
// given included, are taken (the tests above).
TEST(Demo, RefusesAnIssueDelayThatIsNoWholeNumberOfMilliseconds)
{
    for (const char* value : {"abc", "1.5", "12ms", "-20", ""}) {
        SCOPED_TRACE(value);
        const DemoRun run({QStringLiteral("--issue-late"), QString::fromLatin1(value)});
        ASSERT_TRUE(run.finished) << run.out.toStdString();
        EXPECT_TRUE(run.normalExit);
        EXPECT_EQ(run.exitCode, 2) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("zol_demo: --issue-late takes a whole number of milliseconds from 0 up, not '%1'")
                .arg(QLatin1String(value))))
            << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(QLatin1String("device broker on"))) << run.out.toStdString();
    }
}
