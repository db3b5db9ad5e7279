#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Files of the runtime folder hold subscription URLs with tokens, controller secrets and engine
// logs: folders are made 0700 and files 0600, whatever the process umask.
namespace tolvanic {

// Creates the folder and any missing parents with mode 0700 and sets the folder itself to 0700.
// Throws std::filesystem::filesystem_error.
void ensurePrivateDirectory(const std::filesystem::path& path);

// Writes the text to a temporary 0600 file beside `path`, flushes it and renames it over `path`.
// Throws std::system_error.
void writePrivateFileAtomically(const std::filesystem::path& path, std::string_view text);

// Creates (or empties) the file with mode 0600 and returns a descriptor open for writing at its
// start (close-on-exec). Returns -1 with errno set on failure.
int createPrivateFile(const std::filesystem::path& path);

// The last `maxBytes` bytes of the file, decoded leniently (a character cut at the start becomes
// one U+FFFD). A missing, unreadable or empty file gives the empty text.
std::string readFileTail(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace tolvanic
