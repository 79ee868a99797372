// Crash simulation for engine tests: a wrapper around `engine_io` that keeps,
// for every file the engine opens, the bytes a sync has made durable, and
// lets the process "die" at a chosen write, truncate or sync.
//
//     IoCrash io;               // installs itself over the current engine_io
//     io.crash_at = 4;          // the 4th write/truncate/sync from now never happens
//     ... run engine code ...   // from there on every file operation fails
//     tbl_close_all();          // frees the handles; nothing reaches the files
//     io.power_cut();           // each file back to what its last sync made durable
//                               // (without it: a killed process, all earlier writes kept)
//                               // destructor puts the previous engine_io back
//
// A disk keeps the writes not yet synced in any order, or some of them and
// not others: `disk()` gives what the disk holds, the durable bytes and the
// writes and truncates made since their file's last sync, and its
// `apply(kept)` writes the files back with exactly those among them whose
// bit is set in kept (each file's in the order they were made), as often as
// a test likes once the stand-in is gone.
//
// With `full_at` instead, the disk fills up at that step: from there on a
// write gets only the bytes that fit in the file as it stands (the short
// write of a full disk; rewriting bytes already there still works), and the
// process goes on.
//
// `steps` counts the writes, truncates and syncs seen, so a test first runs
// an operation to count them and then crashes at each one in turn. A file
// the engine had not synced since installation is durable as it was when
// first opened. Every other member is the one in place before; a read at an
// offset (the read cache's reading in the background) fails from the crash
// on. Only one IoCrash may be alive at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"

// The files as a power cut finds them: each file's durable bytes, and the
// writes and truncates made since its last sync.
struct PowerCut {
    // A write (its bytes at offset) or a truncate (to offset) not yet synced.
    struct Unsynced {
        std::string path;
        long offset;
        bool truncate;
        std::vector<uint8_t> bytes;
        void apply(std::vector<uint8_t>& file) const {
            if (truncate) {
                file.resize(size_t(offset));
                return;
            }
            if (file.size() < size_t(offset) + bytes.size()) file.resize(size_t(offset) + bytes.size());
            std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
        }
    };
    std::map<std::string, std::vector<uint8_t>> durable;
    std::vector<Unsynced> pending;

    // Writes every file back as the disk keeps it: its durable bytes with
    // the unsynced changes whose bit is set in kept, in the order made.
    void apply(const std::vector<bool>& kept) const {
        for (auto [path, bytes] : durable) {
            for (size_t k = 0; k < pending.size() && k < kept.size(); ++k)
                if (kept[k] && pending[k].path == path) pending[k].apply(bytes);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
};

struct IoCrash {
    int crash_at = 0;  // 0 = never
    int full_at = 0;   // 0 = never
    int steps = 0;
    std::atomic<bool> crashed = false;  // read by the read cache's threads too

    IoCrash() : saved(engine_io) {
        active() = this;
        engine_io.open = [](const char* path, int create) {
            if (self().crashed) return -1;
            int fd = self().saved.open(path, create);
            if (fd >= 0) self().opened(fd, path);
            return fd;
        };
        engine_io.seek = [](int fd, long offset) {
            long got = self().saved.seek(fd, offset);
            self().offsets[fd] = got;
            return got;
        };
        engine_io.read = [](int fd, void* buf, size_t n) {
            long got = self().crashed ? -1L : self().saved.read(fd, buf, n);
            self().moved(fd, got);
            return got;
        };
        engine_io.read_at = [](int fd, void* buf, size_t n, long offset) {
            return self().crashed ? -1L : self().saved.read_at(fd, buf, n, offset);
        };
        engine_io.write = [](int fd, const void* buf, size_t n) {
            if (!self().step()) return -1L;
            self().path_of(fd);  // what it held before this write
            size_t fits = self().room(fd, n);
            const long at = self().offsets[fd];
            long put = fits > 0 ? self().saved.write(fd, buf, fits) : -1L;
            if (put > 0) self().later(fd, at, static_cast<const uint8_t*>(buf), size_t(put));
            self().moved(fd, put);
            return put;
        };
        engine_io.truncate = [](int fd, long length) {
            if (!self().step()) return -1;
            self().path_of(fd);
            if (self().saved.truncate(fd, length) != 0) return -1;
            self().later(fd, length, nullptr, 0);
            return 0;
        };
        engine_io.sync = [](int fd) {
            if (!self().step() || self().saved.sync(fd) != 0) return -1;
            const std::string path = self().path_of(fd);
            self().durable[path] = contents(path);
            std::erase_if(self().pending, [&](const PowerCut::Unsynced& u) { return u.path == path; });
            return 0;
        };
        engine_io.remove = [](const char* path) { return self().crashed ? -1 : self().saved.remove(path); };
        engine_io.rename = [](const char* from, const char* to) {
            return self().crashed ? -1 : self().saved.rename(from, to);
        };
    }
    ~IoCrash() {
        engine_io = saved;
        active() = nullptr;
    }
    IoCrash(const IoCrash&) = delete;
    IoCrash& operator=(const IoCrash&) = delete;

    // Every file seen goes back to its durable bytes, as after a power cut.
    void power_cut() { disk().apply({}); }
    PowerCut disk() const { return PowerCut{durable, pending}; }

private:
    EngineIo saved;
    std::vector<PowerCut::Unsynced> pending;
    std::map<int, long> offsets;  // -1 when not known
    std::map<int, std::string> paths;
    std::map<std::string, std::vector<uint8_t>> durable;

    static std::vector<uint8_t> contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void later(int fd, long offset, const uint8_t* bytes, size_t n) {
        if (offset < 0) return;  // where it went is not known: taken as lost
        PowerCut::Unsynced u{path_of(fd), offset, bytes == nullptr, {}};
        if (bytes != nullptr) u.bytes.assign(bytes, bytes + n);
        pending.push_back(std::move(u));
    }
    void moved(int fd, long bytes) {
        long& at = offsets[fd];
        at = bytes < 0 || at < 0 ? -1 : at + bytes;
    }
    // Bytes of an n-byte write that reach the file.
    size_t room(int fd, size_t n) {
        if (full_at == 0 || steps < full_at) return n;
        long at = offsets[fd], size = saved.size(fd);
        if (at < 0 || size < 0 || at >= size) return 0;
        return std::min(n, size_t(size - at));
    }
    void opened(int fd, const char*) {
        paths.erase(fd);
        offsets[fd] = 0;
        path_of(fd);
    }
    // The file fd reaches, by its full name (one name for a file opened by
    // a relative one too); a file first met here, opened before the stand-in
    // was installed, is durable as it stands.
    const std::string& path_of(int fd) {
        auto known = paths.find(fd);
        if (known != paths.end()) return known->second;
        std::error_code error;
        std::string path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
        if (durable.find(path) == durable.end()) durable[path] = contents(path);
        return paths[fd] = path;
    }
    // False from the chosen step on: that operation and all later ones fail.
    bool step() {
        if (crashed) return false;
        if (++steps == crash_at) crashed = true;
        return !crashed;
    }
    static IoCrash*& active() {
        static IoCrash* current = nullptr;
        return current;
    }
    static IoCrash& self() { return *active(); }
};
