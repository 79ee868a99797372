// The folder where the program puts files for the user to find: printouts
// saved as PDF and, for a file name typed without a folder, the exchange
// files. Started from the desktop launcher it is the desktop's documents
// folder (RUFELI_DOCUMENTS, which the launcher sets); otherwise the current
// directory, as always.
#pragma once

#include <cstddef>
#include <string>

// The folder (host bytes), empty for the current directory.
std::string documents_folder();
// `name` in that folder: unchanged when it names a folder itself or there
// is no documents folder.
std::string documents_path(const std::string& name);
// `path` (host bytes, UTF-8) as Shift-JIS for a screen line of at most
// `room` bytes: whole when it fits, else its end behind "...".
std::string documents_shown(const std::string& path, size_t room);
