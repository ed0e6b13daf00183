#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

// The demo of the README, run to its end after the trip: every verdict as expected, one line
// per event, and the passenger screens written as pictures.
TEST(Demo, PlaysTheTripAndWritesThePassengerScreens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess demo;
    demo.setProcessChannelMode(QProcess::SeparateChannels);
    demo.start(QStringLiteral(ZOL_DEMO), {QStringLiteral("--once"), QStringLiteral("--fast"), QStringLiteral("-d"), dir.path()});
    ASSERT_TRUE(demo.waitForFinished(120000)) << demo.readAllStandardOutput().toStdString();
    const QString out = QString::fromUtf8(demo.readAllStandardOutput());
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0) << out.toStdString() << demo.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("trip done: every verdict as expected")) << out.toStdString();
    for (const char* event : {"card VaxoDESv3", "card VaxoDESv2", "card VaxoDOR", "card VaxoLUCv2", "card EMV",
                              "QR ticket no.", "Already Validated", "stop announcement played"})
        EXPECT_TRUE(out.contains(QLatin1String(event))) << event;

    const QDir screens(dir.filePath(QStringLiteral("screens")));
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
