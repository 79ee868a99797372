// An import's input in memory, mapped or read (see batch_input.h).
#include "tools/orneka-cards/batch_input.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <array>

BatchInput::~BatchInput() {
    if (mapped != nullptr) ::munmap(const_cast<char*>(mapped), mapped_size);
}

bool batch_input_take(std::FILE* file, bool map_regular, BatchInput* input) {
    struct stat info {};
    const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (regular && map_regular) {
        void* room = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fileno(file), 0);
        if (room != MAP_FAILED) {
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
