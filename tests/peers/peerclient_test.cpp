#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>

#include "peers/peerclient.h"

// Every client of a connection reads the same message in turn: what one read must never be
// what the next one gets for other bytes.
TEST(PeerClientPayload, EachPayloadReadsAsItsOwnBytesWhateverWasReadBefore)
{
    QByteArray buffer = R"({"a":1})";
    QJsonObject out;
    ASSERT_TRUE(peers::readJsonPayload(buffer, out));
    EXPECT_EQ(1, out.value("a").toInt());

    // The same buffer read again by the next client, then changed in place.
    ASSERT_TRUE(peers::readJsonPayload(buffer, out));
    EXPECT_EQ(1, out.value("a").toInt());
    buffer[5] = '2';
    ASSERT_TRUE(peers::readJsonPayload(buffer, out));
    EXPECT_EQ(2, out.value("a").toInt());

    const struct
    {
        const char* payload;
        bool json;
        int a;
    } cases[] = {
        {R"({"a":3})", true, 3},   {"not json", false, 0}, {"not json", false, 0},
        {R"({"a":3})", true, 3},   {R"({"a":4})", true, 4}, {"[1,2]", true, 0},
        {R"({"a":4})", true, 4},
    };
    for (const auto& c : cases) {
        QJsonObject read{{"stale", true}};
        EXPECT_EQ(c.json, peers::readJsonPayload(QByteArray(c.payload), read)) << c.payload;
        if (c.json) {
            EXPECT_EQ(c.a, read.value("a").toInt()) << c.payload;
            EXPECT_FALSE(read.contains("stale")) << c.payload;
        }
    }

    // An empty payload is {} for most clients and no JSON for the LPC board's.
    QJsonObject empty{{"stale", true}};
    EXPECT_TRUE(peers::readJsonPayload(QByteArray(), empty));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(peers::readJsonPayload(QByteArray(), empty, peers::EmptyPayload::Malformed));
    ASSERT_TRUE(peers::readJsonPayload(QByteArray(R"({"a":5})"), out));
    EXPECT_FALSE(peers::readJsonPayload(QByteArray(), empty, peers::EmptyPayload::Malformed));
}
