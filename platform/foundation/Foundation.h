#pragma once
// File-system locations standing in for the desktop's user folders.
// "Application Support" is the XDG data folder; tests point it at a temporary root.
#include <cstdint>
#include <string>

namespace Platform::Foundation {

// The user's data folder: the root set by setUserDataRoot, else $XDG_DATA_HOME,
// else $HOME/.local/share. Not created here.
std::string userDataRoot();
// An empty text restores the default.
void setUserDataRoot(const std::string& root);

// Folder for temporary files: the root set by setTemporaryRoot, else $TMPDIR, else /tmp.
std::string temporaryRoot();
void setTemporaryRoot(const std::string& root);

// A private folder (mode 0700) for the local sockets of an application group:
// under $XDG_RUNTIME_DIR when set (and no test root is), else under the user data root.
// Created on demand; empty text when it cannot be created.
std::string applicationGroupContainer(const std::string& group);
// The name that folder has now, without making it.
std::string applicationGroupPath(const std::string& group);

// Creates a folder and its parents; true when it exists afterwards.
bool createDirectories(const std::string& path, unsigned mode = 0755);

// One root for all user folders, set by tests: home is the root itself, the data folder
// root/data, the documents folder root/Documents, the state folder root/state, the temporary
// folder root/tmp; nothing of the environment is read while it is set. Empty text restores
// the defaults.
void setUserRoot(const std::string& root);

// The user's home folder: the test root, else $HOME; empty when there is none.
std::string homeFolder();

// The user's documents folder: root/Documents under a test root, else $XDG_DOCUMENTS_DIR,
// else $HOME/Documents. Created when missing; empty when there is no home or it cannot be a
// folder.
std::string documentsFolder();

// The folder of the user's logs: "Logs" in the state folder ($XDG_STATE_HOME, else
// $HOME/.local/state). Created when missing; empty when it cannot be.
std::string logFolder();

// Wall-clock microseconds since 1970; -1 when the clock cannot be read.
int64_t wallClockMicroseconds();
// Tests substitute their own wall clock; nullptr restores the real one.
using WallClockSource = int64_t (*)();
void setWallClockSource(WallClockSource source);

// The operating system's release text (the kernel release, "6.1.0-13"); a test may set
// its own, and an empty text restores the real one.
std::string osRelease();
void setOSRelease(const std::string& release);

} // namespace Platform::Foundation
