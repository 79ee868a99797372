// The documents folder: names without a folder go into it, names with one
// stay; a path shown on a screen line is cut at its front on a character
// boundary and keeps the file's name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "output/documents.h"
#include "tests/support/utf8.h"
#include "toolkit/sjis.h"

namespace {

TEST(Documents, NamesWithoutFolderGoIntoIt) {
    unsetenv("RUFELI_DOCUMENTS");
    EXPECT_EQ(documents_path("a.csv"), "a.csv");
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"/home/u/Docs", "a.csv", "/home/u/Docs/a.csv"},   {"/home/u/Docs/", "a.csv", "/home/u/Docs/a.csv"},
        {"/home/u/Docs", "/srv/a.csv", "/srv/a.csv"},     {"/home/u/Docs", "sub/a.csv", "/home/u/Docs/sub/a.csv"},
        {"/", "a.csv", "/a.csv"},                          {"relative", "a.csv", "a.csv"},
    };
    for (const Case& c : cases) {
        setenv("RUFELI_DOCUMENTS", c.folder, 1);
        EXPECT_EQ(documents_path(c.name), c.path) << c.folder << " " << c.name;
    }
    unsetenv("RUFELI_DOCUMENTS");
}

TEST(Documents, ShownPathsAreShiftJisAndCutAtTheFront) {
    const std::string path = U8s(u8"/home/u/ドキュメント/orneka-print-1.pdf");
    const std::string sjis = utf8_to_cp932(path.data(), path.size());
    EXPECT_EQ(documents_shown(path, 60), sjis);
    for (size_t room = 21; room < sjis.size(); ++room) {
        const std::string shown = documents_shown(path, room);
        ASSERT_LE(shown.size(), room);
        EXPECT_EQ(shown.substr(0, 3), "...");
        // What follows the dots is a whole tail of the Shift-JIS path.
        EXPECT_EQ(sjis.substr(sjis.size() - (shown.size() - 3)), shown.substr(3)) << room;
        EXPECT_NE(shown.find("orneka-print-1.pdf"), std::string::npos);
    }
    // Room for 5 bytes after the dots: two whole characters, never half of one.
    const std::string tail = U8s(u8"ント");
    EXPECT_EQ(documents_shown(U8s(u8"/ドキュメント"), 8), "..." + utf8_to_cp932(tail.data(), tail.size()));
}

}  // namespace
