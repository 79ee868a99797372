// The sync's password sources (sync_login.h).
#include "sync/sync_login.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t PASSWORD_FILE_MAX = 1 << 16;

bool read_private(const std::string& path, std::string* text, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    struct stat info {};
    if (f == nullptr || fstat(fileno(f), &info) != 0) {
        if (f) std::fclose(f);
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    // The mode comes from the open file, not from its path, so it belongs to the very file read
    // below. 0600 and 0400 pass, 0640 does not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::fclose(f);
        *why = path + ": group or others may read it; make it private (chmod 600)";
        return false;
    }
    text->clear();
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text->size() < PASSWORD_FILE_MAX;)
        text->append(chunk, n);
    std::fclose(f);
    return true;
}

std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos) return out;
        // A word that ends with the text gives npos, the largest value, which min turns into the
        // text's size.
        const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end;
    }
}

}  // namespace

std::string sync_host_of(std::string_view origin) {
    const size_t scheme = origin.find("://");
    if (scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
    const size_t at = origin.rfind('@');
    // The last @ ends the user part, so a user name that holds an @ itself leaves the host whole.
    if (at != std::string_view::npos) origin.remove_prefix(at + 1);
    // "[::1]:8443" gives "::1"; cutting at the first colon would break an IPv6 address.
    if (!origin.empty() && origin[0] == '[') return std::string(origin.substr(1, origin.find(']') - 1));
    return std::string(origin.substr(0, origin.find(':')));
}

bool sync_netrc_find(std::string_view netrc, std::string_view machine, std::string* login, std::string* password) {
    const std::vector<std::string> t = tokens(netrc);
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] != "machine" && t[i] != "default") continue;
        const bool matches = t[i] == "default" || (i + 1 < t.size() && t[i + 1] == machine);
        std::string entry_login, entry_password;
        size_t k = t[i] == "default" ? i + 1 : i + 2;
        // Words are taken in pairs, so a password that reads "machine" does not start a new entry.
        for (; k + 1 < t.size() && t[k] != "machine" && t[k] != "default"; k += 2) {
            if (t[k] == "login") entry_login = t[k + 1];
            if (t[k] == "password") entry_password = t[k + 1];
        }
        // An entry without a login fits any login asked for. The first fit ends the search, so the
        // order of entries counts.
        if (matches && (login->empty() || entry_login.empty() || entry_login == *login)) {
            if (login->empty()) *login = entry_login;
            *password = entry_password;
            return true;
        }
        // The loop's i++ then lands on k, the next entry's keyword.
        i = k - 1;
    }
    return false;
}

bool sync_read_password_file(const std::string& path, std::string* password, std::string* why) {
    std::string text;
    if (!read_private(path, &text, why)) return false;
    *password = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

bool sync_netrc_login(const std::string& home, std::string_view host, SyncLogin* login, std::string* note) {
    if (home.empty()) return false;
    const std::string path = home + "/.netrc";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    std::string text, why;
    if (!read_private(path, &text, &why)) {
        *note = why + "; it is not used";
        return false;
    }
    login->have_password = sync_netrc_find(text, host, &login->user, &login->password);
    return login->have_password;
}
