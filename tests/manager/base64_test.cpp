/*
 * Tests Base64::decode. A parameterised suite pairs text with the bytes expected from it, showing
 * that blanks and '=' are skipped wherever they stand and that leftover bits short of a byte are
 * dropped. A second test shows that any character outside the standard alphabet throws
 * std::invalid_argument with a fixed message.
 */
#include <gtest/gtest.h>

#include "manager/Base64.h"

#include <stdexcept>
#include <vector>

namespace {

struct DecodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, DecodesAlphabetAndSkipsBlanksAndPadding)
{
    // Compared as std::string, so embedded NUL bytes in the expected bytes count.
    EXPECT_EQ(Base64::decode(GetParam().text), GetParam().bytes);
}

// Each case's name becomes its test name, so names must stay unique and be valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(DecodeCase{"Empty", "", ""},
                      DecodeCase{"OnlyBlanksAndPadding", " \t\r\n==\v\f=", ""},
                      DecodeCase{"Plain", "QUJD", "ABC"},
                      DecodeCase{"LineBreakInside", "QU\nJD", "ABC"},
                      DecodeCase{"SpaceInside", "Q UJD", "ABC"},
                      DecodeCase{"ExtraPadding", "QUJD===", "ABC"},
                      DecodeCase{"PaddingInside", "QU=JD", "ABC"},
                      DecodeCase{"MissingPadding", "QUI", "AB"},
                      DecodeCase{"LeftoverBitsDropped", "QUJDR", "ABC"},
                      DecodeCase{"WholeAlphabet", "+/8=", std::string("\xfb\xff", 2)},
                      DecodeCase{"BinaryWithNul", "AAEC/w==", std::string("\x00\x01\x02\xff", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, RejectsCharactersOutsideTheStandardAlphabet)
{
    // Includes bytes above 0x7F and an embedded NUL. The NUL case is built with an explicit length
    // so it is not cut at the NUL.
    const std::vector<std::string> illegal{"QU-J", "QU_J", "QU*J", "QUJD\x80", "\xc3\xa9QUJD", std::string("QU\0J", 4)};
    for (const std::string& text : illegal) {
        try {
            Base64::decode(text);
            // Reached only if decode returned instead of throwing.
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Data contains characters not legal in a base64 encoded string.");
        }
    }
}

}  // namespace
