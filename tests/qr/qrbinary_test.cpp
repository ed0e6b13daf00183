/*
 * Checks how QrCrypto_v1 turns the binary plaintext of a v2 or v2.1 ticket into 19 bar-separated
 * text fields. Each parameterised case starts from a fixture ticket, overwrites bytes at one
 * layout offset, converts, and compares a single text field, so the table pins down where each
 * field sits in both layouts. Further tests cover bytes after the layout, plaintexts shorter than
 * the layout, which must give an empty string and a warning, and an encrypt, decrypt and convert
 * round trip.
 */
#include <gtest/gtest.h>

#include "payload.h"
#include "support/logcapture.h"
#include "qr/qrcrypto_v1.h"

using namespace qrtest;

namespace {

enum class Layout { V2, V21 };

// Builds a fresh decryptor for every call; the two conversion methods differ in the byte layout
// they read.
QString convert(Layout layout, const QByteArray& plain)
{
    QrCrypto_v1 crypto(staticKey);
    QVector<unsigned char> v = bytes(plain);
    return layout == Layout::V2 ? crypto.v2BinaryToAsciiQr(v) : crypto.v21BinaryToAsciiQr(v);
}

QByteArray base(Layout layout)
{
    return hexFixture(layout == Layout::V2 ? "v2_ticket.hex" : "v21_ticket.hex");
}

TEST(QrBinary, ConvertsBothLayoutsToNineteenFields)
{
    EXPECT_EQ(convert(Layout::V2, base(Layout::V2)), textFixture("v2_ticket.txt"));
    EXPECT_EQ(convert(Layout::V21, base(Layout::V21)), textFixture("v21_ticket.txt"));
}

// One byte patch and its expected effect: `bytes` overwrites as many bytes starting at `offset`,
// then text field `field` must read `text`. An empty `bytes` leaves the fixture as it is, which
// the expiry case uses to show field 16 is 0 whatever the plaintext.
struct Change {
    const char* name;
    Layout layout;
    int offset;
    QByteArray bytes;
    int field;  // numbered from 1, as in the ticket text
    QString text;
};

// Prints only the case name, so gtest failure messages name the case instead of dumping the
// struct's bytes.
void PrintTo(const Change& c, std::ostream* os)
{
    *os << c.name;
}

class BinaryField : public ::testing::TestWithParam<Change> {};

TEST_P(BinaryField, IsWrittenIntoItsTextField)
{
    const Change& c = GetParam();
    QByteArray plain = base(c.layout);
    // replace removes exactly bytes.size() bytes before inserting the same number, so the length
    // and every later offset stay where the layout expects them.
    plain.replace(c.offset, c.bytes.size(), c.bytes);
    const QStringList fields = convert(c.layout, plain).split('|');
    // ASSERT stops the test before at() could index past a shorter list.
    ASSERT_EQ(fields.size(), 19);
    EXPECT_EQ(fields.at(c.field - 1), c.text);
}

// Four 0xff bytes, the largest value a little-endian 32-bit field holds; it reads 4294967295
// except in fields that treat all ones as -1.
const QByteArray ones = QByteArray::fromHex("ffffffff");

// Worked example: bytes 34 12 at offset 0, read little-endian, give 0x1234 = 4660 in field 1. The
// v2.1 cases that write four bytes but expect a 16-bit value, such as 45 23 01 00 giving 0x2345 =
// 9029, show only the low 16 bits kept. In the reservation code, NULs, bytes 0x80 and above,
// control bytes and bars are dropped while '%' stays. The lambda's names become test names, so
// they must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryField,
    ::testing::Values(
        Change{"AxisIdLittleEndian", Layout::V2, 0, QByteArray::fromHex("3412"), 1, "4660"},
        Change{"V21TicketIdLow16Bits", Layout::V21, 24, QByteArray::fromHex("45230100"), 8, "9029"},
        Change{"V2TicketIdTwoBytes", Layout::V2, 24, QByteArray::fromHex("ffff"), 8, "65535"},
        Change{"IssueTimeAllOnesUnsigned", Layout::V2, 20, ones, 7, "4294967295"},
        Change{"V2RouteExecutionAllOnes", Layout::V2, 26, ones, 9, "4294967295"},
        Change{"V21RouteExecutionAt28", Layout::V21, 28, QByteArray::fromHex("01000000"), 9, "1"},
        Change{"V2ValidityStartAllOnes", Layout::V2, 38, ones, 17, "4294967295"},
        // All bits set is the issuer's -1: no life span, any carrier.
        Change{"V21LifeSpanAllOnesIsNone", Layout::V21, 48, ones, 18, "-1"},
        Change{"V2LifeSpanAllOnesIsNone", Layout::V2, 42, ones, 18, "-1"},
        Change{"V2LifeSpanAlmostAllOnes", Layout::V2, 42, QByteArray::fromHex("feffffff"), 18, "4294967294"},
        Change{"V2CarrierAllOnesIsAny", Layout::V2, 46, QByteArray::fromHex("ffff"), 19, "-1"},
        Change{"V21CarrierAllOnesIsAny", Layout::V21, 52, QByteArray::fromHex("ffff"), 19, "-1"},
        Change{"V21CarrierHighButNotAllOnes", Layout::V21, 52, QByteArray::fromHex("feff"), 19, "65534"},
        Change{"OpenTicketByteOne", Layout::V2, 31, QByteArray::fromHex("01"), 11, "1"},
        Change{"OpenTicketByteTwo", Layout::V21, 33, QByteArray::fromHex("02"), 11, "2"},
        Change{"TicketTypePassenger", Layout::V21, 34, QByteArray::fromHex("00"), 12, "PASSENGER"},
        Change{"TicketTypeParcel", Layout::V2, 32, QByteArray::fromHex("01"), 12, "PARCEL"},
        Change{"TicketTypeOtherIsEmpty", Layout::V2, 32, QByteArray::fromHex("02"), 12, ""},
        Change{"V21ParcelLow16Bits", Layout::V21, 35, QByteArray::fromHex("0900ffff"), 13, "9"},
        Change{"V21FareProductLow16Bits", Layout::V21, 39, QByteArray::fromHex("2c010100"), 14, "300"},
        Change{"V21PassengerTypeAt43", Layout::V21, 43, QByteArray::fromHex("ff"), 15, "255"},
        Change{"V2SeatByte", Layout::V2, 30, QByteArray::fromHex("ff"), 10, "255"},
        Change{"V21CarrierAt52", Layout::V21, 52, QByteArray::fromHex("0100"), 19, "1"},
        Change{"ExpiryAlwaysZero", Layout::V2, 0, QByteArray(), 16, "0"},
        Change{"ReservationCodeNulsDropped", Layout::V2, 6, QByteArray("AB12") + QByteArray(6, '\0'), 4, "AB12"},
        Change{"ReservationCodeHighBytesOnly", Layout::V2, 6, QByteArray(10, '\x80'), 4, ""},
        Change{"ReservationCodeKeepsPercent", Layout::V21, 6, QByteArray("A%B\x01" "CDEFGH"), 4, "A%BCDEFGH"},
        Change{"ReservationCodeBarRemoved", Layout::V2, 6, QByteArray("AB|CD||EFG"), 4, "ABCDEFG"}),
    [](const auto& info) { return std::string(info.param.name); });

// Extra bytes past the layout's end must not change the text; v2.1 compares against the untouched
// conversion, v2 against the fixture text.
TEST(QrBinary, BytesAfterTheLayoutAreIgnored)
{
    const QByteArray v21 = base(Layout::V21);
    EXPECT_EQ(convert(Layout::V21, v21 + QByteArray::fromHex("ffeeddccbbaa")), convert(Layout::V21, v21));
    EXPECT_EQ(convert(Layout::V2, base(Layout::V2) + "xyz"), textFixture("v2_ticket.txt"));
}

TEST(QrBinary, RefusesPlaintextShorterThanItsLayout)
{
    // Captures the log for the whole test, so the counts below cover just these seven conversions.
    testsupport::LogCapture log;
    // Every size from 49 to 53 falls short of the 54-byte v2.1 plaintext the last test asserts, so
    // each must be refused.
    for (int size = 49; size <= 53; ++size)
        EXPECT_EQ(convert(Layout::V21, base(Layout::V21).left(size)), QString()) << size;
    EXPECT_EQ(convert(Layout::V2, base(Layout::V2).left(47)), QString());
    EXPECT_EQ(convert(Layout::V21, QByteArray()), QString());
    // Seven refusals give seven warnings, while the v2.1 start message appears six times, for the
    // five truncated inputs and the empty one, so it is logged before the length is checked.
    EXPECT_EQ(log.count("[qr] Corrupted payload"), 7);
    EXPECT_EQ(log.count("[qr] Converting v2.1 Binary Qr."), 6);
}

TEST(QrBinary, EncryptedBinaryTicketDecryptsAndConverts)
{
    QrCrypto_v1 crypto(staticKey);
    // pad takes the 54 bytes to 56 with two pad bytes; decrypt must strip them again so exactly 54
    // bytes reach the converter.
    QVector<unsigned char> plain = crypto.decrypt(payload(pad(base(Layout::V21))));
    ASSERT_EQ(plain.size(), 54);
    EXPECT_EQ(crypto.v21BinaryToAsciiQr(plain), textFixture("v21_ticket.txt"));
}

}  // namespace
