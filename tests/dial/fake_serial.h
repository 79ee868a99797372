// A stand-in serial device under the driver: received bytes and modem lines
// set by the test, sent bytes and line changes recorded. settle() returns
// once the driver's receiver thread has taken and handled every byte given.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "dial/serial.h"
#include "dial/serial_host.h"

struct FakeSerial {
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> incoming;
    std::vector<uint8_t> sent;
    int lines = SERIAL_LINE_DSR | SERIAL_LINE_CTS;
    bool dtr = false, rts = false, brk = false;
    std::atomic<bool> ready{true};  // the device takes bytes
    bool open_fails = false;
    int opens = 0;
    SerialFormat format{};

    static inline FakeSerial* current = nullptr;

    void feed(std::initializer_list<int> entries) {
        std::lock_guard<std::mutex> g(m);
        for (int e : entries) incoming.push_back(e);
        cv.notify_all();
    }
    void feed_n(int value, int n) {
        std::lock_guard<std::mutex> g(m);
        for (int i = 0; i < n; ++i) incoming.push_back(value);
        cv.notify_all();
    }
    void settle() {
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard<std::mutex> g(m);
                if (incoming.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        serial_rx_count();  // the handler run that took the last byte has ended
    }
    std::vector<uint8_t> take_sent() {
        std::lock_guard<std::mutex> g(m);
        std::vector<uint8_t> out;
        out.swap(sent);
        return out;
    }

    static const SerialHost host;
};

inline const SerialHost FakeSerial::host = {
    [](const char*) {
        FakeSerial* f = current;
        ++f->opens;
        return !f->open_fails;
    },
    [] {},
    [](const SerialFormat& format) {
        current->format = format;
        return true;
    },
    [](bool dtr, bool rts, bool brk) {
        std::lock_guard<std::mutex> g(current->m);
        current->dtr = dtr;
        current->rts = rts;
        current->brk = brk;
    },
    [] {
        std::lock_guard<std::mutex> g(current->m);
        return current->lines;
    },
    [] {
        std::lock_guard<std::mutex> g(current->m);
        if (current->incoming.empty()) return -1;
        const int e = current->incoming.front();
        current->incoming.pop_front();
        return e;
    },
    [](bool for_send, int ms) {
        std::unique_lock<std::mutex> g(current->m);
        current->cv.wait_for(g, std::chrono::milliseconds(ms), [for_send] {
            return !current->incoming.empty() || (for_send && current->ready);
        });
    },
    [] {
        std::lock_guard<std::mutex> g(current->m);
        return current->ready.load();
    },
    [] { return true; },
    [](uint8_t byte) {
        std::lock_guard<std::mutex> g(current->m);
        if (!current->ready) return false;
        current->sent.push_back(byte);
        return true;
    },
};

// Every test of the driver runs over a fresh stand-in and leaves the port
// closed and the real device in place again.
class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeSerial::current = &device;
        serial_host = &FakeSerial::host;
        serial_port = SerialPort{};
    }
    void TearDown() override {
        serial_close();
        serial_host = &serial_posix_host;
        FakeSerial::current = nullptr;
    }
    FakeSerial device;
};
