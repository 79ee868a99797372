// Fault injection for engine tests: a wrapper around `engine_io` that fails
// chosen calls.
//
//     IoFault fault;              // installs itself over the current engine_io
//     fault.fail_write = 3;       // the 3rd write from now writes short ...
//     fault.sticky = true;        // ... and so does every later one (full disk)
//     ... run engine code ...
//     EXPECT_EQ(fault.writes, 5); // calls seen since installation
//                                 // destructor puts the previous engine_io back
//
// Each `fail_*` member counts calls of one kind from 1 (0 = never fail):
//   fail_open   open returns -1            fail_read   read returns half of n
//   fail_write  write writes half of n     fail_alloc  alloc returns nullptr
//   fail_sync   sync returns -1            fail_truncate truncate returns -1
//   fail_read_at  read_at (the read cache's reading in the background,
//                 on threads of its own) returns -1
// With `sticky`, every call from the chosen one on fails. The counters
// (`opens`, `reads`, ...) tell how many calls of each kind were made, so a
// test can first run an operation to count its calls and then fail each one
// in turn. Every other member is the one in place before. Only one IoFault
// may be alive at a time, and it must outlive the tables opened under it
// (their read cache keeps calling read_at).
#pragma once

#include <atomic>

#include "engine/engine.h"

struct IoFault {
    int fail_open = 0, fail_read = 0, fail_write = 0, fail_alloc = 0, fail_sync = 0, fail_truncate = 0;
    bool sticky = false;
    int opens = 0, reads = 0, writes = 0, allocs = 0, syncs = 0, truncates = 0;
    std::atomic<int> fail_read_at = 0, reads_at = 0;  // called from several threads

    IoFault() : saved(engine_io) {
        active() = this;
        engine_io.open = [](const char* path, int create) {
            return hit(self().opens, self().fail_open) ? -1 : self().saved.open(path, create);
        };
        engine_io.read = [](int fd, void* buf, size_t n) {
            return hit(self().reads, self().fail_read) ? self().saved.read(fd, buf, n / 2)
                                                       : self().saved.read(fd, buf, n);
        };
        engine_io.read_at = [](int fd, void* buf, size_t n, long offset) {
            const int k = ++self().reads_at;
            const int chosen = self().fail_read_at;
            return chosen > 0 && (k == chosen || (self().sticky && k > chosen)) ? -1L
                                                                               : self().saved.read_at(fd, buf, n, offset);
        };
        engine_io.write = [](int fd, const void* buf, size_t n) {
            return hit(self().writes, self().fail_write) ? self().saved.write(fd, buf, n / 2)
                                                         : self().saved.write(fd, buf, n);
        };
        engine_io.alloc = [](size_t n) -> void* {
            return hit(self().allocs, self().fail_alloc) ? nullptr : self().saved.alloc(n);
        };
        engine_io.sync = [](int fd) {
            return hit(self().syncs, self().fail_sync) ? -1 : self().saved.sync(fd);
        };
        engine_io.truncate = [](int fd, long length) {
            return hit(self().truncates, self().fail_truncate) ? -1 : self().saved.truncate(fd, length);
        };
    }
    ~IoFault() {
        engine_io = saved;
        active() = nullptr;
    }
    IoFault(const IoFault&) = delete;
    IoFault& operator=(const IoFault&) = delete;

    // Stops failing; the counters keep counting.
    void heal() {
        fail_open = fail_read = fail_write = fail_alloc = fail_sync = fail_truncate = 0;
        fail_read_at = 0;
    }

private:
    EngineIo saved;
    static IoFault*& active() {
        static IoFault* current = nullptr;
        return current;
    }
    static IoFault& self() { return *active(); }
    static bool hit(int& counter, int chosen) {
        ++counter;
        return chosen > 0 && (counter == chosen || (self().sticky && counter > chosen));
    }
};
