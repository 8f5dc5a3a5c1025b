// The INI parser over the encodings and line ends the private-profile readers take.
#include <gtest/gtest.h>

#include <string>

#include "platform/ini_parse.h"

namespace {

using namespace pvx::platform::ini;

// Puts the FF FE mark first, then each unit low byte before high, so U+5149 becomes 49 51 on a
// host of either byte order. Units are copied unchecked, which lets a lone surrogate reach the
// decoder.
std::string Utf16Le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(IniEncoding, LineEndsCrLfLfAndCrAlike) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const std::string e(end);
        const std::string text = "[LX9]" + e + "IS_USELX9=1" + e + "[LX9COM]" + e + "COMPORT=7" + e;
        EXPECT_EQ(ParseInt(text, "LX9", "IS_USELX9", 0), 1);
        EXPECT_EQ(ParseInt(text, "LX9COM", "COMPORT", 0), 7);
        // COMPORT exists only under [LX9COM] with 7, so getting the default -2 shows that the
        // search stops at the next section header.
        EXPECT_EQ(ParseInt(text, "LX9", "COMPORT", -2), -2) << "a key read across sections";
        EXPECT_TRUE(HasSection(text));
    }
    // Blank lines of mixed ends in between.
    EXPECT_EQ(ParseInt("[A]\r\r\n\n\rK=5\r", "A", "K", 0), 5);
}

TEST(IniEncoding, Utf16LittleEndianWithByteOrderMarkIsText) {
    const std::string text =
        Utf16Le(u"[IPADDRESS]\r\nIP_ADDRESS_0=8:192.168.0.12\r\nNAME=\u5149\u6E90\r\n");
    EXPECT_EQ(ParseString(text, "IPADDRESS", "IP_ADDRESS_0", "", 50), "8:192.168.0.12");
    EXPECT_EQ(ParseString(text, "IPADDRESS", "NAME", "", 50), "\xE5\x85\x89\xE6\xBA\x90");
    EXPECT_TRUE(HasSection(text));
    // A surrogate pair, and a lone surrogate as U+FFFD.
    EXPECT_EQ(DecodeProfileText(Utf16Le(u"\U0001F600")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(DecodeProfileText(Utf16Le(std::u16string(1, char16_t{0xD800}) + u"a")),
              "\xEF\xBF\xBD"
              "a");
    // ANSI text passes through as it is.
    EXPECT_EQ(DecodeProfileText("[A]\xB9\xE2"), "[A]\xB9\xE2");
}

TEST(IniEncoding, TextsWithoutASectionAreNoProfile) {
    EXPECT_FALSE(HasSection(""));
    EXPECT_FALSE(HasSection("\x89PNG\r\n\x1A\n"));
    EXPECT_FALSE(HasSection("IS_USELX9=1\r\n"));
    // Only the two bytes of the byte-order mark, with no text behind them.
    EXPECT_FALSE(HasSection(Utf16Le(u"")));
    EXPECT_TRUE(HasSection("; comment\r\n  [LX9]  \r\n"));
}

}  // namespace
