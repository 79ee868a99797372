// The default host access: reads and writes land where the last seek put
// them, also when a seek is to where the file already stands (no system
// call is made then), after short reads at the end, truncation, and a file
// handle number used again by another file.
#include "engine/engine.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct IoPosix : ::testing::Test {
    EngineIo io = engine_io_posix();
    ScratchDir scratch;
    std::string dir = scratch.path.string();
};

}  // namespace

TEST_F(IoPosix, TransfersLandWhereTheLastSeekPutThem) {
    int fd = io.open((dir + "/F").c_str(), 1);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> model;  // what the file holds
    long at = 0;                 // where the file stands
    std::mt19937 rng(9);
    for (int step = 0; step < 3000; ++step) {
        int what = int(rng() % 10);
        size_t n = 1 + rng() % 700;
        if (what < 3) {  // seek: often to where the file stands
            long to = rng() % 2 ? at : long(rng() % (model.size() + 600));
            ASSERT_EQ(io.seek(fd, to), to);
            at = to;
        } else if (what < 6) {
            std::vector<uint8_t> bytes(n);
            for (auto& b : bytes) b = uint8_t(rng());
            ASSERT_EQ(io.write(fd, bytes.data(), n), long(n));
            if (model.size() < size_t(at) + n) model.resize(size_t(at) + n, 0);
            std::copy(bytes.begin(), bytes.end(), model.begin() + at);
            at += long(n);
        } else if (what < 9) {
            std::vector<uint8_t> got(n);
            long expect = at >= long(model.size()) ? 0 : std::min<long>(long(n), long(model.size()) - at);
            ASSERT_EQ(io.read(fd, got.data(), n), expect) << "step " << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, model.begin() + at)) << "step " << step;
            at += expect;
        } else {  // cutting the file leaves the offset where it was
            size_t length = rng() % (model.size() + 1);
            ASSERT_EQ(io.truncate(fd, long(length)), 0);
            model.resize(length);
        }
        ASSERT_EQ(io.size(fd), long(model.size()));
    }
    io.close(fd);
}

TEST_F(IoPosix, AReusedHandleNumberAndAShortReadAtTheEnd) {
    int a = io.open((dir + "/A").c_str(), 1);
    ASSERT_GE(a, 0);
    ASSERT_EQ(io.write(a, "abcdef", 6), 6);
    io.close(a);
    int b = io.open((dir + "/B").c_str(), 1);
    ASSERT_EQ(b, a);  // the lowest free number
    ASSERT_EQ(io.write(b, "xyz", 3), 3);
    ASSERT_EQ(io.seek(b, 6), 6);  // past the end: the gap reads as zeros
    ASSERT_EQ(io.write(b, "!", 1), 1);
    ASSERT_EQ(io.seek(b, 0), 0);
    char got[8] = {};
    ASSERT_EQ(io.read(b, got, sizeof got), 7);
    EXPECT_EQ(std::string(got, 7), std::string("xyz\0\0\0!", 7));
    // The short read left the file at 7, not where a full read would end.
    ASSERT_EQ(io.seek(b, 8), 8);
    ASSERT_EQ(io.write(b, "?", 1), 1);
    EXPECT_EQ(io.size(b), 9);
    io.close(b);
}
