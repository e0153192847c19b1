// How the command-line programs end on a signal while they write files.
#pragma once

// On SIGINT, SIGTERM and SIGHUP: removes the files on the cleanup list (the
// temporary files of unpublished outputs and the run's lock file; see
// data/CleanupFiles.h), restores the signal's default action and raises the
// signal again, so that the program ends as the signal would have ended it
// and its caller sees which signal that was. A signal that the program was
// started with ignored (nohup) stays ignored. Call once, at the start.
void RemoveCleanupFilesOnSignals();
