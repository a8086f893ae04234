#pragma once
// Where the system's files live. The product folder "Quorvalen" in the user's data folder
// ("Application Support") is the preferences folder; temporary files live there too.
// Path buffers hold at most 1023 bytes and a terminator.
#include <string>

namespace Qx::System {

constexpr int kPathSize = 1024;

namespace File {
// name as given when it begins with "/", else folder + "/" + name, canonicalised (links, "."
// and ".." resolved; the last component need not exist). False when it does not fit.
bool PathCombine(char* out, const char* folder, const char* name);
} // namespace File

// The preferences folder + name; the folder is created when missing. False (out untouched)
// when there is no user data folder.
bool GetPreferencesPath(std::string& out, const char* name);
bool GetPreferencesPath(char* out, const char* name);
// Temporary files live in the preferences folder.
bool GetTemporaryPath(std::string& out, const char* name);
bool GetTemporaryPath(char* out, const char* name);
// As GetPreferencesPath; true when that file exists and can be read.
bool FindPreferences(std::string& out, const char* name);
// The path of the component's resource file name (a plain file name, no folders); type is not
// used. False when the resource folder or the file is missing.
bool GetResourcePath(char* out, const char* name, const char* type);

} // namespace Qx::System

// The user's data folder itself ("Application Support").
bool GetPreferencesPath(std::string& out);

namespace Qx {
class CMemoryFile;
namespace System {
// Opens the resource file into the memory file; false when the resource is missing.
bool ExtractResource(Qx::CMemoryFile& file, const char* name, const char* type);
} // namespace System
} // namespace Qx
