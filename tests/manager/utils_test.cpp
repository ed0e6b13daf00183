/*
 * Checks how Utils splits file paths at the last '/' or '\\' and how it joins two path parts with
 * exactly one slash between them.
 */
#include <gtest/gtest.h>

#include "manager/Utils.h"

namespace {

TEST(Utils, SplitsPathAtLastSlashOrBackslash)
{
    struct Case {
        std::string path, file, dir;
    };
    // A path with no separator gives the whole path as both the file name and the directory. A
    // trailing separator gives an empty file name.
    const Case cases[] = {
        {"dir/sub\\f.mp3", "f.mp3", "dir/sub"},
        {"f.mp3", "f.mp3", "f.mp3"},
        {"dir/", "", "dir"},
        {"/f.mp3", "f.mp3", ""},
        {"a\\b/c\\d", "d", "a\\b/c"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::getFilenameFromFilepath(c.path), c.file) << c.path;
        EXPECT_EQ(Utils::getPathFromFilepath(c.path), c.dir) << c.path;
    }
}

TEST(Utils, CombinePathJoinsWithOneSlash)
{
    struct Case {
        std::string a, b, joined;
    };
    // At most one slash is dropped on each side of the join. "a" + "//b" and "a//" + "b" both keep
    // a double slash. An empty part leaves the other part without its slash.
    const Case cases[] = {
        {"a", "b", "a/b"},  {"a/", "/b", "a/b"}, {"a", "", "a"},   {"", "/b", "b"},
        {"a", "//b", "a//b"}, {"", "", ""},      {"a//", "b", "a//b"}, {"", "b", "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::combinePath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

}  // namespace
