// Reading and writing a vdir (see batch_vdir.h) with the POSIX file calls
// and the vCard reader.
#include "tools/orneka-cards/batch_vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "exchange/vcard.h"

namespace {

// The limit applies after escaping and before ".vcf" is added. vdir_write's temporary adds a dot
// and ".new" as well, so the longest name is 200 + 4 + 1 + 4 = 209 bytes.
constexpr size_t NAME_MAX_BYTES = 200;  // of the UID part, well inside a folder's 255

// '%' is not in the set, so a literal '%' becomes "%25" and cannot be mistaken for an escape. A
// dot is refused only in first place, because card_file_name skips names that start with one.
bool safe_byte(char c, bool first) {
    if (first && c == '.') return false;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '@' || c == '+';
}

std::string error_text(const std::string& path) { return path + ": " + std::strerror(errno); }

bool read_file(const std::string& path, std::string* text, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *why = error_text(path), false;
    std::array<char, 1 << 16> chunk;
    ssize_t n;
    while ((n = read(fd, chunk.data(), chunk.size())) > 0) text->append(chunk.data(), size_t(n));
    // read gives 0 at the end of the file and -1 on failure, so the last n tells the two apart. On
    // failure, text keeps what was read before it.
    const bool ok = n == 0;
    // Taken before close, which may change errno.
    if (!ok) *why = error_text(path);
    close(fd);
    return ok;
}

// write may take fewer bytes than it is given, so the rest is offered again until nothing is left.
// A result of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

}  // namespace

std::string vdir_file_name(std::string_view uid) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string name;
    for (size_t i = 0; i < uid.size(); ++i) {
        const char c = uid[i];
        if (safe_byte(c, i == 0)) {
            name += c;
            continue;
        }
        name += '%';
        // The cast keeps bytes from 80h up from giving a negative index where char is signed.
        name += HEX[static_cast<unsigned char>(c) >> 4];
        name += HEX[static_cast<unsigned char>(c) & 15];
    }
    if (name.size() > NAME_MAX_BYTES) {
        uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
        // Hashes the UID itself, not the cut name, so long UIDs that differ only after the cut
        // still get different endings, barring a hash collision.
        for (char c : uid) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        // 183 bytes of the name, a '-' and 16 hex digits make exactly 200. The cut may fall inside
        // a %XX, which does no harm as long as names are not decoded back.
        name.resize(NAME_MAX_BYTES - 17);
        name += '-';
        for (int shift = 60; shift >= 0; shift -= 4) name += HEX[(h >> shift) & 15];
    }
    return name + ".vcf";
}

bool vdir_make(const std::string& dir, std::string* why) {
    if (mkdir(dir.c_str(), 0777) == 0) return true;
    struct stat info {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (errno == EEXIST && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    *why = errno == EEXIST ? dir + ": not a folder" : error_text(dir);
    return false;
}

namespace {

// Writes path whole: a new file at temporary renamed over it, so that a
// reader never meets half of it; false with the reason.
bool write_whole(const std::string& path, const std::string& temporary, std::string_view text, std::string* why) {
    unlink(temporary.c_str());  // one left by an export cut short
    // O_EXCL makes the open fail if something reappears at the temporary name after the unlink, so
    // the text goes only into a file created here.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return *why = error_text(temporary), false;
    const bool written = write_all(fd, text);
    // close comes first so that the descriptor is released even when writing failed, and because
    // it can report a late write error. The rename is reached only when both succeeded, so until
    // then the old file at path stays as it was.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        *why = error_text(path);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool vdir_write(const std::string& dir, std::string_view uid, std::string_view text, std::string* why) {
    const std::string name = vdir_file_name(uid);
    // The temporary lies in the same folder, since rename cannot cross file systems. Its leading
    // dot hides it from vdir_names if an export stops halfway.
    return write_whole(dir + "/" + name, dir + "/." + name + ".new", text, why);
}

namespace {

// Used both for folder entries and for lines of the export list. Refusing '/' matters for the
// list, whose names are joined to the folder's path and must not lead out of it.
bool card_file_name(std::string_view name) {
    return name.size() > 4 && name[0] != '.' && name.ends_with(".vcf") && name.find('/') == std::string_view::npos;
}

}  // namespace

// A folder that cannot be opened gives an empty result, just like one without cards. A caller that
// needs the difference must check for itself, as vdir_read does.
std::vector<std::string> vdir_names(const std::string& dir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
    if (!folder) return names;
    while (const dirent* entry = readdir(folder.get()))
        if (card_file_name(entry->d_name)) names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> vdir_listed(const std::string& dir) {
    std::string text, why;
    std::vector<std::string> names;
    if (!read_file(dir + "/" + VDIR_LIST, &text, &why)) return names;
    for (size_t from = 0; from < text.size();) {
        // find gives npos when the last line has no line end; min turns that into the text's size,
        // so the line is still taken.
        const size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view name(text.data() + from, end - from);
        if (card_file_name(name)) names.emplace_back(name);
        from = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool vdir_list_write(const std::string& dir, const std::vector<std::string>& names, std::string* why) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    const std::string path = dir + "/" + VDIR_LIST;
    return write_whole(path, path + ".new", text, why);
}

bool vdir_holds(const std::string& dir, const std::string& name, std::string_view text) {
    const std::string path = dir + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The size is compared first, so a file of another length is refused without reading it.
    bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) == text.size();
    std::array<char, 1 << 12> chunk;
    for (size_t at = 0; same && at < text.size();) {
        const ssize_t n = read(fd, chunk.data(), std::min(chunk.size(), text.size() - at));
        // A file that shrinks while being read gives n == 0 and counts as different.
        same = n > 0 && text.substr(at, size_t(n)) == std::string_view(chunk.data(), size_t(n));
        at += n > 0 ? size_t(n) : 0;
    }
    close(fd);
    return same;
}

bool vdir_remove(const std::string& dir, const std::string& name, std::string* why) {
    const std::string path = dir + "/" + name;
    struct stat info {};
    // A file that is already gone counts as removed. lstat looks at a link itself, not its target,
    // so the next test leaves links alone.
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT || (*why = error_text(path), false);
    if (!S_ISREG(info.st_mode)) return true;  // not a file an export wrote
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *why = error_text(path);
    return false;
}

bool vdir_read(const std::string& dir, Report& report, std::vector<StoreCard>* cards,
               std::vector<std::string>* origins, std::string* why) {
    // Opened only to learn whether the folder can be read and why not, since vdir_names does not
    // tell.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
    if (!folder) return *why = error_text(dir), false;
    folder.reset();
    for (const std::string& name : vdir_names(dir)) {
        const std::string path = dir + "/" + name;
        std::string text;
        // Cards of the files before this one stay in cards and origins when this fails.
        if (!read_file(path, &text, why)) return false;
        // A copy of the report carries this file's path and its own error count, which is then
        // added to the caller's total.
        Report file = report;
        file.source = path;
        file.errors = 0;
        std::vector<StoreCard> read = vcard_read(text, file);
        report.errors += file.errors;
        // One entry per card read, so origins[i] belongs to cards[i] even when a file yields no
        // card or several.
        origins->insert(origins->end(), read.size(), path);
        cards->insert(cards->end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    return true;
}
