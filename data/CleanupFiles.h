// The files a program removes should it end before it is done with them.
#pragma once

// Files a program removes if it ends before it is done with them: the
// temporary files of unpublished sinks and the lock files of runs. The list
// has room for a fixed number of paths in static memory, so that a signal
// handler can walk it: RemoveCleanupFiles neither allocates nor takes a
// lock. An atexit handler walks it too. Each entry belongs to the process
// that registered it, so a forked child never removes its parent's files.
//
// Registers path (copied); the handle for UnregisterCleanupFile, or -1 when
// the list is full or the path too long (the file is then not removed
// early, and nothing else changes).
int RegisterCleanupFile(const char* path);
// Takes the entry off the list; -1 is ignored. The caller has already
// renamed or removed the file, or means to keep it.
void UnregisterCleanupFile(int handle);
// Removes every file on the list that belongs to this process. Safe in a
// signal handler.
void RemoveCleanupFiles();
