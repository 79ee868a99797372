// An import's input in memory, mapped or read (see batch_input.h).
#include "tools/orneka-cards/batch_input.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// What is said when a mapped input fails under its readers (SIGBUS), made
// before the mapping, since the handler may only write and end.
std::array<char, 512> cut_message{};
size_t cut_message_size = 0;
struct sigaction bus_before {};

void input_cut_short(int) {
    ssize_t ignored = ::write(STDERR_FILENO, cut_message.data(), cut_message_size);
    (void)ignored;
    ::_exit(1);
}

void catch_cut_short(const std::string& name) {
    const int made = std::snprintf(cut_message.data(), cut_message.size(),
                                   "orneka-cards: %s: cut short or unreadable while it was read; nothing imported\n",
                                   name.c_str());
    cut_message_size = std::min(size_t(made > 0 ? made : 0), cut_message.size() - 1);
    if (cut_message_size > 0) cut_message[cut_message_size - 1] = '\n';  // a long name cut still ends the line
    struct sigaction on_bus {};
    on_bus.sa_handler = input_cut_short;
    sigemptyset(&on_bus.sa_mask);
    ::sigaction(SIGBUS, &on_bus, &bus_before);
}

}  // namespace

BatchInput::~BatchInput() {
    if (mapped == nullptr) return;
    ::munmap(const_cast<char*>(mapped), mapped_size);
    ::sigaction(SIGBUS, &bus_before, nullptr);
}

bool batch_input_take(std::FILE* file, const std::string& name, bool map_regular, BatchInput* input) {
    struct stat info {};
    const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (regular && map_regular) {
        void* room = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fileno(file), 0);
        if (room != MAP_FAILED) {
            catch_cut_short(name);
            ::madvise(room, size_t(info.st_size), MADV_SEQUENTIAL);
            input->mapped = static_cast<const char*>(room);
            input->mapped_size = size_t(info.st_size);
            return true;
        }
    }
    // A regular file is read straight into its room; what it has grown by
    // since, and any other input, in chunks.
    std::string& text = input->read;
    if (regular) {
        text.resize(size_t(info.st_size));
        text.resize(std::fread(text.data(), 1, text.size(), file));
    }
    std::array<char, 1 << 16> chunk;
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) text.append(chunk.data(), n);
    return std::ferror(file) == 0;
}
