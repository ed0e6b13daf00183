/*
 * Tests QrCrypto_v1's decryption of Base64 QR payloads, built as four payload key bytes,
 * Triple-DES ECB ciphertext, then the other four key bytes. The cipher key is the 16-byte static
 * part followed by the 8 payload key bytes, as the openssl test shows. Cases check agreement with
 * the openssl command-line tool, skipping of blanks and stray '=' in Base64, when padding is
 * removed, and rejection of bad input with at most one warning. They also cover the free unpad,
 * readInteger and readString helpers, the factory's name lookup, and reading the static key from
 * settings without ever logging it.
 */
#include <gtest/gtest.h>

#include "payload.h"
#include "support/logcapture.h"
#include "qr/qrcrypto_v1.h"
#include "qr/qrcryptofactory.h"
#include "peers/qrmanager.h"
#include "support/tempsettings.h"

#include <QProcess>

#include <memory>

using namespace qrtest;

namespace {

// Copies the vector into a QByteArray so results compare directly with ticket bytes.
QByteArray plainOf(const QVector<unsigned char>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.constData()), v.size());
}

// Each call builds its own decryptor from the given key, so the wrong-key test shares no state
// with the others.
QByteArray decrypt(const QString& payloadText, const QByteArray& key = staticKey)
{
    QrCrypto_v1 crypto(key);
    return plainOf(crypto.decrypt(payloadText));
}

TEST(QrCrypto, DecryptsTicketTextEncryptedByTheIssuer)
{
    const QByteArray ticket = textFixture("morvane_19.txt").toUtf8();
    EXPECT_EQ(decrypt(payload(pad(ticket))), ticket);
}

TEST(QrCrypto, DecryptsPayloadEncryptedWithOpensslCli)
{
    const QByteArray ticket = textFixture("morvane_19.txt").toUtf8();
    QProcess openssl;
    // Passes the 24-byte key as hex, static part first; des-ede3 without a mode suffix is ECB, and
    // -nopad makes openssl encrypt the already padded input exactly as given.
    openssl.start("openssl", {"enc", "-des-ede3", "-nopad", "-K", QString::fromLatin1((staticKey + payloadKey).toHex())});
    ASSERT_TRUE(openssl.waitForStarted(5000));
    openssl.write(pad(ticket));
    // Closing stdin signals end of input; without it openssl would keep waiting and
    // waitForFinished would time out.
    openssl.closeWriteChannel();
    ASSERT_TRUE(openssl.waitForFinished(10000));
    const QByteArray cipher = openssl.readAllStandardOutput();
    // Equal sizes show openssl added no padding block of its own.
    ASSERT_EQ(cipher.size(), pad(ticket).size());

    // Rebuilds the payload layout by hand: first four key bytes, the ciphertext, the last four key
    // bytes, all in Base64.
    const QString text = QString::fromLatin1((payloadKey.left(4) + cipher + payloadKey.mid(4)).toBase64());
    EXPECT_EQ(decrypt(text), ticket);
}

TEST(QrCrypto, SkipsBlanksLineBreaksAndPaddingInsideBase64)
{
    const QByteArray ticket = "1|2|3";
    QString text = payload(pad(ticket));
    // Blanks, a line break, a tab and '=' signs are put mid-text and at the end; decrypt must
    // ignore them all before Base64 decoding.
    text.insert(20, "\r\n");
    text.insert(10, " =\t");
    text.append("==");
    EXPECT_EQ(decrypt(text), ticket);
}

// Each case goes to payload without pad, so `decrypted` is exactly what the cipher yields; every
// length is a multiple of 8.
struct PlainCase {
    const char* name;
    QByteArray decrypted;  // what the ciphertext decrypts to
    QByteArray plain;      // what decrypt() returns
};

class DecryptedPadding : public ::testing::TestWithParam<PlainCase> {};

TEST_P(DecryptedPadding, IsRemovedOnlyWhenWellFormed)
{
    EXPECT_EQ(decrypt(payload(GetParam().decrypted)), GetParam().plain);
}

// Padding is removed only when the last byte n is between 1 and the length and the last n bytes
// all equal n. So 0x03 after 'x' is kept, 0x09 in eight bytes is kept and a final zero is kept. A
// 0x10 pad across two blocks is removed, and eight 0x08 bytes strip to nothing, which decrypt
// returns as empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptedPadding,
    ::testing::Values(
        PlainCase{"OneBlockPad", QByteArray("1234567") + '\x01', "1234567"},
        PlainCase{"PadLongerThanBlock", QByteArray("ABCDEFGH") + QByteArray(16, '\x10'), "ABCDEFGH"},
        PlainCase{"LastByteZeroKeptWhole", QByteArray("ABCDEFG") + '\0', QByteArray("ABCDEFG") + '\0'},
        PlainCase{"MismatchingPadKeptWhole", QByteArray("ABCDEFx\x03"), QByteArray("ABCDEFx\x03")},
        PlainCase{"PadLongerThanTextKeptWhole", QByteArray("ABCDEFG\x09"), QByteArray("ABCDEFG\x09")},
        PlainCase{"OnlyPadIsRejected", QByteArray(8, '\x08'), QByteArray()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QrCrypto, RejectsPayloadsThatAreNotBase64OrTooShort)
{
    testsupport::LogCapture log;
    const QString good = payload(pad("1|2|3"));
    EXPECT_TRUE(decrypt(QString()).isEmpty());
    EXPECT_TRUE(decrypt(" \n== ").isEmpty());
    // '-' and '_' belong only to the URL-safe Base64 alphabet, so one of them in place of a
    // character must make decoding fail.
    EXPECT_TRUE(decrypt(QString(good).replace(4, 1, '-')).isEmpty());
    EXPECT_TRUE(decrypt(QString(good).replace(4, 1, '_')).isEmpty());
    // Base64 failures log nothing; the single warning below comes only from a payload that decodes
    // but is too short.
    EXPECT_TRUE(log.lines().isEmpty()) << "invalid Base64 is the scanner client's to report";

    // Eight decoded bytes hold only the key head and tail with no ciphertext, so this payload is
    // refused as corrupted.
    EXPECT_TRUE(decrypt(QString::fromLatin1(QByteArray(8, 'k').toBase64())).isEmpty());
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.contains("[warning] [qr] Corrupted payload"));
}

TEST(QrCrypto, NineBytePayloadDecryptsOneZeroFilledBlock)
{
    // One ciphertext byte sits between key head and tail; the test only bounds the output size,
    // since those bytes mean nothing.
    const QByteArray nine = payloadKey.left(4) + QByteArray(1, '\x5a') + payloadKey.mid(4);
    const QByteArray plain = decrypt(QString::fromLatin1(nine.toBase64()));
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_LE(plain.size(), 8);
}

TEST(QrCrypto, WrongStaticKeyGivesMeaninglessBytes)
{
    const QByteArray ticket = "12|77|dev|RSV|3|9|0|1|1|1|true|PASSENGER|0|1|2|0";
    QByteArray otherKey = staticKey;
    // Flipping the high four bits of the first key byte gives a different key, so the decrypted
    // bytes differ from the ticket.
    otherKey[0] = static_cast<char>(otherKey[0] ^ 0xF0);
    const QByteArray plain = decrypt(payload(pad(ticket)), otherKey);
    EXPECT_NE(plain, ticket);
}

// unpad works on std::string with the same padding rule; an empty input stays empty and 0xff, far
// past the length, is kept.
TEST(QrCrypto, UnpadTable)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {std::string("abcdefg\x01", 8), "abcdefg"},
        {std::string("abcd\x04\x04\x04\x04", 8), "abcd"},
        {std::string(8, '\x08'), ""},
        {std::string("abcdefg\0", 8), std::string("abcdefg\0", 8)},
        {std::string("abcde\x02\x03\x03", 8), std::string("abcde\x02\x03\x03", 8)},
        {std::string("abcdefg\xff", 8), std::string("abcdefg\xff", 8)},
        {"abcdefgh" + std::string(16, '\x10'), "abcdefgh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unpad(c.in), c.out);
}

TEST(QrCrypto, ReadersStayInsideTheBytes)
{
    // Twelve bytes: a little-endian 0x1234, four 0xff, then 'A', a bar, a NUL, 0x80, '%' and 'z'.
    QVector<unsigned char> v{0x34, 0x12, 0xff, 0xff, 0xff, 0xff, 'A', '|', 0x00, 0x80, '%', 'z'};
    EXPECT_EQ(readInteger(v, 0, 2), 4660u);
    EXPECT_EQ(readInteger(v, 2, 4), 4294967295u);
    EXPECT_EQ(readInteger(v, 0, 1), 0x34u);
    EXPECT_EQ(readInteger(v, 0, 0), 0u);
    // A length of zero or less, a negative offset, or any read reaching past the end gives 0
    // rather than a partial value; offset 12 is one past the last byte.
    EXPECT_EQ(readInteger(v, 0, -3), 0u);
    EXPECT_EQ(readInteger(v, 10, 4), 0u) << "would read past the end";
    EXPECT_EQ(readInteger(v, -1, 2), 0u);
    EXPECT_EQ(readInteger(v, 12, 1), 0u);

    // Bytes 6 to 11 lose the NUL and 0x80 but keep the bar. A read running past the end is cut to
    // the bytes present, while a start at or past the end, or below zero, gives an empty string.
    EXPECT_EQ(readString(v, 6, 6), "A|%z");
    EXPECT_EQ(readString(v, 6, 0), "");
    EXPECT_EQ(readString(v, 10, 100), "%z") << "only the bytes that exist";
    EXPECT_EQ(readString(v, 12, 4), "");
    EXPECT_EQ(readString(v, -2, 4), "");
}

TEST(QrCryptoFactory, CreatesOnlyCryptoV1ByExactName)
{
    QrCryptoFactory factory;
    // Only the exact lowercase name makes an instance; other case, a trailing blank, an empty name
    // or another version give nullptr. The unique_ptr wrappers take ownership of what create
    // returns.
    std::unique_ptr<QrCrypto> crypto(factory.create("crypto_v1"));
    EXPECT_NE(dynamic_cast<QrCrypto_v1*>(crypto.get()), nullptr);
    for (const char* name : {"Crypto_v1", "", "crypto_v2", "crypto_v1 "})
        EXPECT_EQ(std::unique_ptr<QrCrypto>(factory.create(name)), nullptr) << name;
}

TEST(QrCrypto, StaticKeyPartComesFromTheSettingsAndIsNeverLogged)
{
    const QByteArray ticket = "12|77|dev|RSV|3|9|0|1|1|1|true|PASSENGER|0|1|2|0";
    // The built-in default key as hex; it is read first so the log check below can search for it.
    const QString defaultHex = QRManager::Defaults.value("qr/static_key").toString();
    testsupport::LogCapture log;
    {
        // A decryptor made under these argument-free settings must decrypt a payload built with
        // the default key.
        testsupport::TempSettings file;
        std::unique_ptr<QrCrypto> crypto(QrCryptoFactory().create("crypto_v1"));
        EXPECT_EQ(plainOf(crypto->decrypt(payload(pad(ticket), QByteArray::fromHex(defaultHex.toLatin1())))), ticket);
    }
    {
        testsupport::TempSettings file("[qr]\nstatic_key=0F1E2D3C4B5A69788796A5B4C3D2E1F0\n");
        std::unique_ptr<QrCrypto> crypto(QrCryptoFactory().create("crypto_v1"));
        EXPECT_EQ(plainOf(crypto->decrypt(payload(pad(ticket)))), ticket);

        // Thirty hex digits are two short of the required 32; the decryptor made under the valid
        // file then fails, so it picks up settings changes after construction.
        testsupport::TempSettings broken("[qr]\nstatic_key=0F1E2D3C4B5A69788796A5B4C3D2E1\n");
        EXPECT_TRUE(crypto->decrypt(payload(pad(ticket))).isEmpty()) << "the decryptor follows the settings file";
        EXPECT_TRUE(log.contains("[warning] [qr] No valid static key part in qr/static_key"));
    }
    // No captured line may hold the default key or the leading digits of the test key, in either
    // letter case.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(defaultHex, Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains("0F1E2D3C4B5A", Qt::CaseInsensitive)) << line.toStdString();
    }
}

TEST(QrCrypto, StaticKeyIsThirtyTwoHexDigits)
{
    // Surrounding blanks are trimmed and case is ignored; anything but exactly 32 hex digits gives
    // an empty array. That covers empty text, 31 or 34 digits, a non-hex letter and an inner
    // blank.
    EXPECT_EQ(QrCrypto_v1::parseStaticKey("0f1e2d3c4b5a69788796a5b4c3d2e1f0"), staticKey);
    EXPECT_EQ(QrCrypto_v1::parseStaticKey(" 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"), staticKey);
    for (const char* bad : {"", "0f1e2d3c4b5a69788796a5b4c3d2e1f", "0f1e2d3c4b5a69788796a5b4c3d2e1f0aa",
                            "0f1e2d3c4b5a69788796a5b4c3d2e1fg", "0f 1e2d3c4b5a69788796a5b4c3d2e1f0"})
        EXPECT_TRUE(QrCrypto_v1::parseStaticKey(bad).isEmpty()) << bad;
}

}  // namespace
