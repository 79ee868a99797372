// Key definitions and the console queue: the toolkit's own table, host keys
// translated through whatever definitions are active, text typed as UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/utf8.h"
#include "toolkit/host.h"
#include "toolkit/input.h"

namespace {

std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    while (console_ready()) out.push_back(console_read());
    return out;
}

struct KeysTest : ::testing::Test {
    void SetUp() override {
        console_get_keys(&saved);
        console_flush();
    }
    void TearDown() override {
        console_set_keys(&saved);
        console_flush();
    }
    KeyTable saved{};
};

TEST_F(KeysTest, OwnTableHasOnlyTheEditingKeys) {
    KeyTable t = key_table_default();
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(key_fkey_slot(&t, n)[0], 0) << n;
        EXPECT_EQ(key_shift_fkey_slot(&t, n)[0], 0) << n;
    }
    const uint8_t expected[KS_COUNT] = {0, 0, 0x11, 0x7F, 0x1E, 0x1D, 0x1C, 0x1F, 0x0C, 0x01, 0x0B};
    for (int k = 0; k < KS_COUNT; ++k) {
        const uint8_t* slot = key_edit_slot(&t, EditKeySlot(k));
        EXPECT_EQ(slot[0], expected[k]) << k;
        EXPECT_EQ(slot[1], 0) << k;
    }
    // Slot positions of the 386-byte block.
    EXPECT_EQ(key_fkey_slot(&t, 10) - t.bytes.data(), 144);
    EXPECT_EQ(key_shift_fkey_slot(&t, 1) - t.bytes.data(), 160);
    EXPECT_EQ(key_edit_slot(&t, KS_SHIFT_HOME) - t.bytes.data(), 380);
}

TEST_F(KeysTest, HostKeysBecomeTheBytesOfTheToolkitDefinitions) {
    KeyTable own = key_table_default();
    console_set_keys(&own);
    struct Case {
        HostKey key;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {HK_ESC, {0x1B}},  {HK_RETURN, {0x0D}}, {HK_BS, {0x08}},    {HK_TAB, {0x09}},
        {HK_INS, {0x11}},  {HK_DEL, {0x7F}},    {HK_UP, {0x1E}},    {HK_DOWN, {0x1F}},
        {HK_LEFT, {0x1D}}, {HK_RIGHT, {0x1C}},  {HK_HOME, {0x0C}},  {HK_SHIFT_HOME, {0x0B}},
        {HK_HELP, {0x01}}, {HK_ROLLUP, {}},     {HK_ROLLDOWN, {}},  {HK_F1, {}},
        {HK_F10, {}},      {HK_SHIFT_F1, {}},   {HK_SHIFT_F10, {}},
    };
    for (const Case& c : cases) {
        console_push_key(c.key);
        EXPECT_EQ(drain(), c.bytes) << "host key " << c.key;
    }
}

TEST_F(KeysTest, KeysFollowTheActiveDefinitions) {
    KeyTable t = key_table_default();
    uint8_t* f3 = key_fkey_slot(&t, 3);
    f3[0] = 0x06;
    f3[1] = '2';
    key_edit_slot(&t, KS_INS)[0] = 'i';
    key_edit_slot(&t, KS_INS)[1] = 'n';
    console_set_keys(&t);
    console_push_key(HK_F3);
    console_push_key(HK_INS);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{0x06, '2', 'i', 'n'}));

    // SHIFT+f-n has a slot of its own; labelling f-3 does not define it.
    console_push_key(HK_SHIFT_F3);
    EXPECT_TRUE(drain().empty());
    key_shift_fkey_slot(&t, 3)[0] = 's';
    console_set_keys(&t);
    console_push_key(HK_SHIFT_F3);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{'s'}));

    // Emptied again: the key delivers nothing.
    f3[0] = 0;
    console_set_keys(&t);
    console_push_key(HK_F3);
    EXPECT_TRUE(drain().empty());

    // A full 16-byte slot without a terminator stays inside its slot.
    for (int i = 0; i < KEY_FKEY_SLOT_SIZE; ++i) key_fkey_slot(&t, 1)[i] = 'a' + i;
    console_set_keys(&t);
    console_push_key(HK_F1);
    EXPECT_EQ(drain().size(), size_t(KEY_FKEY_SLOT_SIZE));
}

TEST_F(KeysTest, Utf8TextArrivesAsCp932Bytes) {
    EXPECT_EQ(console_push_utf8(U8(u8"Aｱ漢")), 4u);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{'A', 0xB1, 0x8A, 0xBF}));
    // A character without a CP932 form is dropped, the rest arrives.
    EXPECT_EQ(console_push_utf8(U8(u8"x\U0001F600y")), 2u);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{'x', 'y'}));
}

TEST_F(KeysTest, FullQueueDropsWhatDoesNotFit) {
    std::string many(5000, 'k');
    EXPECT_EQ(console_push_utf8(many.c_str()), 4096u);
    EXPECT_EQ(drain().size(), 4096u);
    EXPECT_EQ(console_read(), 0);

    // With one byte of room left, neither a double-byte character nor a
    // two-byte key sequence is cut in half; a single byte still fits.
    KeyTable t = key_table_default();
    key_fkey_slot(&t, 1)[0] = 0x06;
    key_fkey_slot(&t, 1)[1] = '0';
    console_set_keys(&t);
    console_push_utf8(std::string(4095, 'k').c_str());
    EXPECT_EQ(console_push_utf8(U8(u8"漢")), 0u);
    console_push_key(HK_F1);
    EXPECT_EQ(console_push_utf8("z"), 1u);
    std::vector<uint8_t> got = drain();
    ASSERT_EQ(got.size(), 4096u);
    EXPECT_EQ(got.back(), 'z');
}

}  // namespace
