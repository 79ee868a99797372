// The floppy guard's pure logic: drive classes and the messages by state.
#include <gtest/gtest.h>

#include <cstring>

#include "app/common.h"

// Checks drive_class and floppy_check_for against a table of addresses, then that the drive
// numbers tried give address 0, which leaves the guard off, and last the message text for each
// failing state.
TEST(DriveClass, BandsOfTheAddressTable) {
    struct Case {
        int address, cls, watched;
    };
    // Most entries sit in pairs across a band edge, such as 0x12 in class 2 and 0x13 in class 1.
    // Classes 1 to 3 are watched; 0, 4 and 5 are not.
    const Case cases[] = {
        {0x00, 0, 0}, {0x01, 2, 1}, {0x12, 2, 1}, {0x13, 1, 1}, {0x52, 1, 1}, {0x53, 2, 1},
        {0x72, 2, 1}, {0x73, 4, 0}, {0x80, 4, 0}, {0x82, 4, 0}, {0x83, 3, 1}, {0x90, 3, 1},
        {0x92, 3, 1}, {0x93, 5, 0}, {0xA6, 5, 0}, {0xA7, 0, 0}, {0xFF, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drive_class(c.address), c.cls) << std::hex << c.address;
        EXPECT_EQ(floppy_check_for(c.address), c.watched) << std::hex << c.address;
    }
}

TEST(DriveClass, HostReportsNoDriveSoTheGuardIsOff) {
    for (int d : {-1, 0, 1, 2, 26}) EXPECT_EQ(get_drive_address(d), 0);
    EXPECT_EQ(floppy_check_for(get_drive_address(0)), 0);
    EXPECT_EQ(drive_sense(), DRIVE_READY);
}

TEST(DriveClass, MessagesByState) {
    EXPECT_STREQ(floppy_message(DRIVE_NO_DISK), "ディスクがありません。正しいディスクをセットして下さい。");
    EXPECT_STREQ(floppy_message(DRIVE_UNREADABLE),
                 "ディスクが読めません。正しいディスクをセットして下さい。");
    EXPECT_STREQ(floppy_message(DRIVE_UNREADABLE_ID), floppy_message(DRIVE_UNREADABLE));
    EXPECT_STREQ(floppy_message(DRIVE_WRITE_PROTECTED),
                 "ディスクが書込み禁止です。正しいディスクをセットして下さい。");
}
