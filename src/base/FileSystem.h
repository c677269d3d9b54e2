// Path helpers on POSIX byte-string paths and wildcard directory iteration.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qel {

bool fileExists(const char* path);
uint64_t getFileSize(const char* path);
// Size of an open stream; its position is kept.
uint32_t getOpenFileSize(FILE* file);
bool removeFile(const char* path);
bool removeDirectory(const char* path);
// Mode 0775; true when the path is a directory afterwards (errno ENOTDIR
// when it exists as something else).
bool makeDirectory(const char* path);
bool makeDirectories(const char* path);
// Removes the entries that are not directories; true when each removal worked.
bool removeFilesInDirectory(const char* path);
// Removes the target when present, then renames.
bool replaceFile(const char* from, const char* to);

// copyFile flag bit: fail without copying when the target exists.
constexpr int kCopyNoOverwrite = 0x1;
// Every read, write and close is checked; a failed copy removes the partial
// target file and returns false.
bool copyFile(const char* source, const char* target, int flags);
bool copyFile(const char* source, const char* target, bool noOverwrite);
// Renames when it can; otherwise copies and removes the source only after
// the copy completed.
bool moveFile(const char* source, const char* target);

// '*' matches any run (also empty), '?' exactly one character.
bool matchWildcard(const char* pattern, const char* name);

struct FindHandle;  // opaque, made by findFirstFile, freed by findClose

// A copy of the found entry, so it stays valid after the handle moves on or
// is closed.
struct FindEntry {
  char name[256] = {};
  bool isDirectory = false;
};

// Directories are returned whatever the pattern ("." and ".." included);
// other entries when their name matches it.
bool findFirstFile(const char* directory, const char* pattern, FindHandle** handle, FindEntry* entry);
bool findNextFile(FindHandle* handle, const char* pattern, FindEntry* entry);
void getFindFileName(const FindEntry* entry, char* buffer, size_t size);
bool isFindDirectory(const FindEntry* entry);
void findClose(FindHandle* handle);

}  // namespace qel

// Removes the files of a directory, and with recursive set those of every
// subdirectory (the subdirectories stay); true once the directory was opened.
bool deleteDirectoryFiles(const char* path, bool recursive);
