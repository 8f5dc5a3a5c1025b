// The Windows INI reader (one read of each file, the profile rules over its text) against the
// system's own profile functions, on the same files: every key the loaders read and the forms
// their values take give the same value and default.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/win32/wide.h"

namespace {

using pvx::platform::IniGetInt;
using pvx::platform::IniGetString;
using pvx::platform::win32::Narrow;
using pvx::platform::win32::Widen;

std::string TempFile(const char* name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return Narrow(dir) + name;
}

void Write(const std::string& path, const std::string& text) {
    FILE* f = _wfopen(Widen(path).c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

int ProfileInt(const char* section, const char* key, int def, const std::string& file) {
    return static_cast<int>(GetPrivateProfileIntW(Widen(section).c_str(), Widen(key).c_str(), def,
                                                  Widen(file).c_str()));
}

std::string ProfileString(const char* section, const char* key, const char* def, int chars,
                          const std::string& file) {
    std::vector<wchar_t> buf(static_cast<size_t>(chars), L'\0');
    DWORD n =
        GetPrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(def).c_str(),
                                 buf.data(), static_cast<DWORD>(chars), Widen(file).c_str());
    return Narrow(std::wstring(buf.data(), n), CP_ACP);
}

TEST(WindowsIniReader, SameValuesAsTheProfileFunctions) {
    const std::string file = TempFile("pvx-ini-profile.ini");
    Write(file,
          "[LX9]\r\n"
          "\tis_uselx9 =1\r\n"
          "COMPORT=5\r\n"
          ";COMPORT=8\r\n"
          "COMPORT = 6\r\n"
          "NEG=-12abc\r\n"
          "EMPTY= \r\n"
          "PLUS=+7\r\n"
          "SPACED=  42  \r\n"
          "TEXT=\"  quoted  \"\r\n"
          "SINGLE='x'\r\n"
          "DECIMAL=0.0004\r\n"
          "COMMA=1,5\r\n"
          "IP=8:192.168.0.12\r\n"
          "LONG=123456789012345678901234567890\r\n"
          "QLONG=\"123456789012\"\r\n"
          "HEX=0x10\r\n"
          "TAB=\t9\t\r\n"
          "[RESOLUTION]\r\n"
          "SCALE_RESOLUTION_1=0.01\r\n"
          "SCALE_RESOLUTION_2=abc\r\n"
          "[ Spaced Section ]\r\n"
          "K=3\r\n"
          "[Unix]\n"
          "K=4\n"
          "K2 = tail\n"
          "[LX9]\r\n"
          "COMPORT=9\r\n"
          "LATER=1\r\n");
    struct Key {
        const char *section, *key;
    } keys[] = {
        {"LX9", "IS_USELX9"},
        {"LX9", "COMPORT"},
        {"lx9", "comport"},
        {"LX9", "EMPTY"},
        {"LX9", "NEG"},
        {"LX9", "PLUS"},
        {"LX9", "SPACED"},
        {"LX9", "TEXT"},
        {"LX9", "SINGLE"},
        {"LX9", "DECIMAL"},
        {"LX9", "COMMA"},
        {"LX9", "IP"},
        {"LX9", "MISSING"},
        {"NONE", "COMPORT"},
        {"RESOLUTION", "SCALE_RESOLUTION_1"},
        {"RESOLUTION", "SCALE_RESOLUTION_2"},
        {"Spaced Section", "K"},
        {"Unix", "K"},
        {"Unix", "K2"},
        {"LX9", "QLONG"},

        {"LX9", "TAB"},

    };
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        for (int def : {0, -5, 7}) {
            EXPECT_EQ(IniGetInt(k.section, k.key, def, file),
                      ProfileInt(k.section, k.key, def, file));
        }
        // The loaders' buffer sizes.
        for (int chars : {10, 50}) {
            EXPECT_EQ(IniGetString(k.section, k.key, "dflt", chars, file),
                      ProfileString(k.section, k.key, "dflt", chars, file))
                << chars << " characters";
        }
    }
    // Two forms where the shared rules of both builds differ from Wine's profile functions:
    // integers are decimal only ("0x10" is 0, the profile call reads 16), and a section named
    // twice is read in both places (the profile call sees only the first).
    EXPECT_EQ(IniGetInt("LX9", "HEX", 5, file), 0);
    EXPECT_EQ(IniGetInt("LX9", "LATER", 5, file), 1);
    EXPECT_EQ(IniGetInt("LX9", "COMPORT", 0, file), 5) << "the first section's key still wins";
    DeleteFileW(Widen(file).c_str());
}

TEST(WindowsIniReader, MissingFileGivesTheDefaults) {
    const std::string file = TempFile("pvx-ini-absent.ini");
    DeleteFileW(Widen(file).c_str());
    EXPECT_EQ(IniGetInt("LX9", "COMPORT", 3, file), ProfileInt("LX9", "COMPORT", 3, file));
    EXPECT_EQ(IniGetString("LX9", "IP", "192.168.0.1", 50, file),
              ProfileString("LX9", "IP", "192.168.0.1", 50, file));
    EXPECT_EQ(IniGetString("LX9", "IP", "0123456789AB", 10, file), "012345678");
}

}  // namespace
