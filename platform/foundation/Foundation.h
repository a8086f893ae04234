#pragma once
// File-system locations standing in for the desktop's user folders.
// "Application Support" is the XDG data folder; tests point it at a temporary root.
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

// Creates a folder and its parents; true when it exists afterwards.
bool createDirectories(const std::string& path, unsigned mode = 0755);

} // namespace Platform::Foundation
