// A private temporary folder for one test or suite, removed with everything in it at the end.
// Created under $TMPDIR (or the system's temporary folder) with an exclusive, random name, so
// test processes that run side by side never share one.
#pragma once
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace pvx::test {

class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "pvx-test") {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path root = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = root / (std::string(prefix) + "-" + Suffix(random()));
            std::error_code ec;
            // create_directory is false for a folder that exists already: another name then.
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
            if (ec) throw std::filesystem::filesystem_error("TempDir", candidate, ec);
        }
        throw std::runtime_error("TempDir: no free name under " + root.string());
    }
    ~TempDir() {
        std::error_code ec;  // a folder a test removed itself is no failure
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as text, and a path inside it.
    std::string str() const { return path_.string(); }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

  private:
    static std::string Suffix(unsigned long long value) {
        static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string s;
        for (int i = 0; i < 10; ++i, value /= 36) s += kChars[value % 36];
        return s;
    }

    std::filesystem::path path_;
};

}  // namespace pvx::test
