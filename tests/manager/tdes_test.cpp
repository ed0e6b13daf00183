/*
 * Checks TDES::decryptECB against the openssl command-line tool, which uses the same 24-byte key
 * given as 48 hex digits with -des-ede3 -nopad. openssl produces the reference ciphertext or
 * plaintext, and each test compares it with what decryptECB appends to a string. The tests need
 * openssl on the PATH; when it cannot run, the size assertions fail with a message saying so.
 */
#include <gtest/gtest.h>

#include "manager/TDes.h"

#include <QByteArray>
#include <QProcess>

namespace {

const QByteArray keyHex = "0123456789abcdeffedcba987654321089abcdef01234567";

// Runs the openssl CLI on `input` with -des-ede3 -nopad; `decrypt` adds -d.
QByteArray opensslDes3(const QByteArray& input, bool decrypt)
{
    QProcess openssl;
    QStringList args{"enc", "-des-ede3", "-nopad", "-K", QString::fromLatin1(keyHex)};
    if (decrypt)
        args << "-d";
    openssl.start("openssl", args);
    // An empty result makes each caller's size assertion fail instead of comparing against
    // garbage.
    if (!openssl.waitForStarted(5000))
        return {};
    openssl.write(input);
    // Closing stdin gives openssl end of input, so it writes its output and exits before the wait
    // below times out.
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    return openssl.readAllStandardOutput();
}

std::vector<unsigned char> bytes(const QByteArray& data)
{
    return {data.cbegin(), data.cend()};
}

std::string decrypt(const QByteArray& cipher, const std::string& before = {})
{
    const QByteArray key = QByteArray::fromHex(keyHex);
    std::string out = before;
    // decryptECB appends to `out`, so any text passed in as `before` stays in front of the
    // plaintext.
    TDES::decryptECB(reinterpret_cast<const unsigned char*>(key.constData()), bytes(cipher), out);
    return out;
}

TEST(TDes, DecryptsWhatOpensslEncrypted)
{
    // -nopad accepts only whole 8-byte blocks, so the plaintext is exactly 32 bytes.
    const QByteArray plain = "Bus 12|stop 7|ticket 0042 ok!!!\n";  // 32 bytes, four blocks
    const QByteArray cipher = opensslDes3(plain, false);
    ASSERT_EQ(cipher.size(), plain.size()) << "openssl enc -des-ede3 did not run";
    EXPECT_EQ(decrypt(cipher), plain.toStdString());
}

TEST(TDes, ZeroFillsShortLastBlockAndAppendsWholeBlocks)
{
    const QByteArray cipher = QByteArray::fromHex("1122334455667788aa");
    // openssl with -nopad cannot take a 9-byte input, so the reference is made from the ciphertext
    // zero-extended to 16 bytes. decryptECB must treat the short last block the same way.
    const QByteArray expected = opensslDes3(cipher + QByteArray(7, '\0'), true);
    ASSERT_EQ(expected.size(), 16) << "openssl enc -d -des-ede3 did not run";

    const std::string out = decrypt(cipher, "kept");
    // Nine cipher bytes give two whole 8-byte blocks, 16 bytes, after the 4 kept bytes.
    ASSERT_EQ(out.size(), 4u + 16u);
    EXPECT_EQ(out.substr(0, 4), "kept");
    EXPECT_EQ(out.substr(4), expected.toStdString());
}

TEST(TDes, EmptyInputAppendsNothing)
{
    EXPECT_EQ(decrypt(QByteArray(), "kept"), "kept");
}

}  // namespace
