#pragma once
// A fresh folder per test, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessera::testing {

class TTempDir {
public:
    TTempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "jobs";
        for (char& c : name)
            if (c == '/') c = '_';
        static int serial = 0;
        Path = std::filesystem::temp_directory_path() /
               ("tessera-jobs-" + std::to_string(::getpid()) + "-" + name + "-" + std::to_string(++serial));
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(Path, ec);
    }
    std::filesystem::path operator/(const std::string& Name) const { return Path / Name; }
    std::filesystem::path Path;
};

inline void WriteBytes(const std::filesystem::path& P, const std::string& Data) {
    std::ofstream f(P, std::ios::binary | std::ios::trunc);
    f << Data;
}

inline std::string ReadBytes(const std::filesystem::path& P) {
    std::ifstream f(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace tessera::testing
