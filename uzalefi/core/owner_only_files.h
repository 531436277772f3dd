// Everything the program writes (the database and its journals, the stores,
// backups, the update folder) is readable by the program's user only: new
// files and folders are made that way, and what an older version (or a
// copy) left readable to others is mended when the program starts.
#pragma once

#include <sys/types.h>

#include <string>

namespace zalefi::uzalefi {

// The process's file-creation mask: no group or other bits on anything it
// creates, SQLite's database files included.
inline constexpr mode_t kOwnerOnlyUmask = 077;
inline constexpr mode_t kOwnerOnlyFileMode = 0600;
inline constexpr mode_t kOwnerOnlyFolderMode = 0700;

// Creates the folder (and its parents) when missing and gives the folder
// itself mode 0700.
void CreateOwnerOnlyFolder(const std::string& path);

// Takes the group and other bits off a file (the owner's own bits stay, so
// an executable stays executable), or gives a folder mode 0700 and does the
// same for everything below it. Symbolic links are neither followed nor
// changed; a missing path is left alone.
void MendOwnerOnlyModes(const std::string& path);

// The database file and the files SQLite keeps beside it.
void MendDatabaseModes(const std::string& database_path);

}  // namespace zalefi::uzalefi
