/*
 * Unit tests for Message::Passenger, which is built from one OBU message object and written back
 * with toJson(). They check how each member is read, including millisecond times that become local
 * QDateTime values. They also check that missing, mistyped or out-of-range members fall back to
 * zero, the epoch or empty without throwing, how the name is cut from the audio file name, and
 * which keys the stored form keeps.
 */
#include "announcer/message_passenger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// An invalid or non-object text yields an empty object, which the constructor then reads as all
// members missing.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Local-time epoch; this is the value expected for unset times and for the last-played time of a
// new message.
const QDateTime kEpoch = QDateTime::fromMSecsSinceEpoch(0);

}  // namespace

TEST(MessagePassenger, ReadsTheObuDocument)
{
    const Message::Passenger message(parse(R"({
        "id": 17,
        "activateat": 1765692000000,
        "expiretime": 1765778400000,
        "passengeraudiolink": "/opt/vaxo/velmira/audioMessages/m17.v2.mp3",
        "sender": "depot",
        "repeat": 5,
        "passengertext": ["Mind the gap", "Prosexete"],
        "txt": ["note"]
    })"));

    EXPECT_EQ(message.getId(), 17);
    EXPECT_EQ(message.getRepeatMin(), 5);
    EXPECT_EQ(message.getActivation().toMSecsSinceEpoch(), 1765692000000LL);
    EXPECT_EQ(message.getActivation().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(message.getExpiry().toMSecsSinceEpoch(), 1765778400000LL);
    EXPECT_EQ(message.getPassengerAudioFilepath(), "/opt/vaxo/velmira/audioMessages/m17.v2.mp3");
    // Only the last extension goes.
    EXPECT_EQ(message.getName(), "m17.v2");
    EXPECT_EQ(message.getLastPlayed(), kEpoch);

    // The stored form holds exactly these keys; the texts move to the stored keys.
    const QJsonObject stored = message.toJson().object();
    // QJsonObject keys come back sorted, so this list is alphabetical rather than in insertion
    // order.
    EXPECT_EQ(stored.keys(), (QStringList{"activateat", "expiretime", "id", "passengerText",
                                          "passengeraudiolink", "repeat", "sender", "text"}));
    // The time is stored as a JSON double; 1765692000000 is well inside the 53-bit range a double
    // holds exactly.
    EXPECT_EQ(stored.value("activateat").toDouble(), 1765692000000.0);
    EXPECT_EQ(stored.value("sender").toString(), "depot");
    EXPECT_EQ(stored.value("passengerText").toArray(), (QJsonArray{"Mind the gap", "Prosexete"}));
    EXPECT_EQ(stored.value("text").toArray(), QJsonArray{"note"});
}

TEST(MessagePassenger, MissingOrMistypedMembersReadAsEmptyWithoutThrowing)
{
    // The second document gives every member a wrong type, and the third gives numbers out of
    // range for their fields, e.g. 1e12 above any 32-bit int and 1e300 beyond any date; all are
    // expected to read as unset.
    const char* documents[] = {
        "{}",
        R"({"id": "17", "repeat": 2.5, "activateat": "soon", "expiretime": -1,
            "passengeraudiolink": 42, "sender": null, "passengertext": "not a list", "txt": {}})",
        R"({"id": 1e12, "repeat": -1e12, "activateat": 1e300, "expiretime": true})",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        Message::Passenger message;
        // Assigning inside ASSERT_NO_THROW turns a throwing constructor into a reported failure
        // for that document.
        ASSERT_NO_THROW(message = Message::Passenger(parse(text)));
        EXPECT_EQ(message.getId(), 0);
        EXPECT_EQ(message.getRepeatMin(), 0);
        EXPECT_EQ(message.getActivation(), kEpoch);
        EXPECT_EQ(message.getExpiry(), kEpoch);
        EXPECT_EQ(message.getPassengerAudioFilepath(), "");
        EXPECT_EQ(message.getName(), "");
        const QJsonObject stored = message.toJson().object();
        EXPECT_EQ(stored.value("sender").toString(), "");
        EXPECT_TRUE(stored.value("passengerText").toArray().isEmpty());
        EXPECT_TRUE(stored.value("text").toArray().isEmpty());
    }
}

TEST(MessagePassenger, TextListElementsAreTakenAsText)
{
    // Non-string elements become their text form: 3 becomes "3", true becomes "true" and null
    // becomes an empty string.
    const Message::Passenger message(parse(R"({"passengertext": ["a", 3, true], "txt": [null]})"));
    const QJsonObject stored = message.toJson().object();
    EXPECT_EQ(stored.value("passengerText").toArray(), (QJsonArray{"a", "3", "true"}));
    EXPECT_EQ(stored.value("text").toArray(), QJsonArray{""});
}

TEST(MessagePassenger, NameComesFromTheAudioFileName)
{
    struct Case {
        const char* audio;
        const char* name;
    };
    // Backslashes separate path parts as forward slashes do, and only the last part is used, so
    // the dot in "dir.d" is ignored and a trailing slash leaves an empty name.
    const Case cases[] = {
        {"/msgs/m17.mp3", "m17"},
        {"C:\\msgs\\m18.wav", "m18"},
        {"/msgs/plain", "plain"},
        {"m19.mp3", "m19"},
        {"/msgs/dir.d/noext", "noext"},
        {"/msgs/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        QJsonObject json;
        json.insert("passengeraudiolink", c.audio);
        EXPECT_EQ(Message::Passenger(json).getName(), c.name);
    }
}

TEST(MessagePassenger, LastPlayedCanBeSetAndIsNotStored)
{
    Message::Passenger message(parse(R"({"id": 3})"));
    const QDateTime now = QDateTime::currentDateTime();
    message.setLastPlayed(now);
    EXPECT_EQ(message.getLastPlayed(), now);
    // The last-played time lives only in memory; the stored form has no key for it.
    EXPECT_FALSE(message.toJson().object().contains("lastPlayed"));
}
