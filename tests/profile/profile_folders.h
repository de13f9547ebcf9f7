// SPDX-License-Identifier: Apache-2.0
// A fixture for the profile tests: a temporary folder with a "home" folder
// that HOME points to and an "etc" folder that holds the global profiles,
// both restored when the test ends.
#ifndef ZEL_TESTS_PROFILE_PROFILE_FOLDERS_H
#define ZEL_TESTS_PROFILE_PROFILE_FOLDERS_H

#include <zel/profile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zeltest {

namespace fs = std::filesystem;

/// The text of a profile value, or "<null>".
inline std::string textOf(const char* text) { return text != nullptr ? text : "<null>"; }

class ProfileFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zeltest-profile.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        home = root / "home";
        etc = root / "etc";
        fs::create_directory(home);
        fs::create_directory(etc);
        if (const char* current = std::getenv("HOME")) savedHome = current;
        ::setenv("HOME", home.c_str(), 1);
        Zel::Profile::globalDirectory(etc.c_str());
    }

    void TearDown() override
    {
        if (savedHome)
            ::setenv("HOME", savedHome->c_str(), 1);
        else
            ::unsetenv("HOME");
        Zel::Profile::globalDirectory(nullptr);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void writeFile(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    /// The file's bytes, or "<missing>".
    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<missing>";
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// The names in `folder`, sorted.
    static std::vector<std::string> namesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    /// What the local file "app.ini" holds after a profile over `local` (and
    /// the global file "global.ini" holding `global`, if given) was changed
    /// by `change` and destroyed.
    template <typename Change>
    std::string rewritten(const std::string& local, Change change, const char* global = nullptr)
    {
        writeFile(home / "app.ini", local);
        if (global != nullptr) writeFile(etc / "global.ini", global);
        {
            Zel::Profile profile("app.ini", global != nullptr ? "global.ini" : nullptr);
            change(profile);
        }
        return readFile(home / "app.ini");
    }

    fs::path root;
    fs::path home;
    fs::path etc;

private:
    std::optional<std::string> savedHome;
};

}  // namespace zeltest

#endif  // ZEL_TESTS_PROFILE_PROFILE_FOLDERS_H
