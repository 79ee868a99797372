// Where the sync's password comes from: never the configuration file nor
// the command line, but a password file only its owner may read, else the
// user's ~/.netrc entry for the server's host (with the user's login when
// one is named), else none.
//
// Portable but for the file reading (stat and stdio).
#pragma once

#include <string>
#include <string_view>

struct SyncLogin {
    std::string user, password;
    bool have_password = false;
};

// The host of an origin ("https://user@host:443" -> "host").
std::string sync_host_of(std::string_view origin);

// The password of `machine` (and `login`, when not empty) in a netrc text;
// sets *login when it was empty and the entry names one. False when no
// entry matches.
bool sync_netrc_find(std::string_view netrc, std::string_view machine, std::string* login, std::string* password);

// Reads the password file's first line; false with the reason when it
// cannot be read or group or others may read it.
bool sync_read_password_file(const std::string& path, std::string* password, std::string* why);

// The ~/.netrc of `home` looked through (a file others may read is passed
// over with a note in *note).
bool sync_netrc_login(const std::string& home, std::string_view host, SyncLogin* login, std::string* note);
