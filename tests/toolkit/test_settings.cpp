// The settings table against the README: the names in the README's settings
// tables (those headed "| variable | meaning | default |") are the program's
// own settings of the table, no more and no fewer, and none of the system's
// variables the program reads is listed there as a setting of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "toolkit/settings.h"

namespace {

// Every `NAME` in the first column of the README's settings tables.
std::set<std::string> readme_setting_names(const std::string& readme_path) {
    std::ifstream in(readme_path);
    std::set<std::string> names;
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| variable | meaning | default |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (line.empty() || line[0] != '|') {
            in_table = false;
            continue;
        }
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (size_t open = first.find('`'); open != std::string::npos; open = first.find('`', open)) {
            const size_t close = first.find('`', open + 1);
            if (close == std::string::npos) break;
            names.insert(first.substr(open + 1, close - open - 1));
            open = close + 1;
        }
    }
    return names;
}

TEST(Settings, ReadmeTablesListExactlyTheProgramsSettings) {
    const std::set<std::string> readme = readme_setting_names(ORNEKA_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty()) << "no settings table found in README.md";
    std::set<std::string> program;
    for (const SettingInfo& s : SETTINGS) {
        if (s.owner == SETTING_PROGRAM) {
            program.insert(s.name);
            EXPECT_TRUE(readme.count(s.name)) << s.name << " is in the settings table but not in the README's";
        } else {
            EXPECT_FALSE(readme.count(s.name)) << s.name << " is the system's but the README lists it as a setting";
        }
    }
    for (const std::string& name : readme)
        EXPECT_TRUE(program.count(name)) << name << " is in the README's settings but not in the settings table";
}

TEST(Settings, EachNameOnceWithItsMeaningAndDefault) {
    std::set<std::string> seen;
    for (const SettingInfo& s : SETTINGS) {
        EXPECT_TRUE(seen.insert(s.name).second) << s.name << " twice";
        EXPECT_STRNE(s.meaning, "") << s.name;
        EXPECT_STRNE(s.default_text, "") << s.name;
    }
}

}  // namespace
