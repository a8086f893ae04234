#pragma once
// Where the system's files live, and the file functions. The product folder "Quorvalen" in
// the user's data folder ("Application Support") is the preferences folder; temporary files
// live there too. Path buffers hold at most 1023 bytes and a terminator; a longer path is
// refused (false, 0 or -1) and nothing is written past a caller's buffer. Any thread.
#include <cstdint>
#include <string>

namespace Qx::System {

constexpr int kPathSize = 1024;

namespace File {
// name as given when it begins with "/", else folder + "/" + name, canonicalised (links, "."
// and ".." resolved; the last component need not exist). False when it does not fit.
bool PathCombine(char* out, const char* folder, const char* name);

// Renames; true when the rename FAILED.
bool Move(const char* from, const char* to);
// Copies with the mode bits and the access and modification times; true when the copy FAILED.
bool Copy(const char* from, const char* to);
// The platform's remove result: 0 on success.
int Delete(const char* path);
// The file can be opened for reading.
bool Exists(const char* path);
// The file size; 0 for null, "" or a file that cannot be examined.
int64_t Size(const char* path);
// The path is exactly "/".
bool IsRoot(const char* path);
bool FolderExists(const char* path);
// The path with every occurrence of the home folder replaced by "~".
std::string GetShortPath(const char* path);
// Sets the modification time (seconds since 1970), keeping the access time; the platform's
// result (0 on success).
int SetFileDate(const char* path, int64_t seconds);
// The part after the last separator, or the whole path; "" for null.
const char* GetBasename(const char* path, char separator);
} // namespace File

using File::GetBasename;
using File::SetFileDate;

// The preferences folder + name; the folder is created when missing. False (out untouched)
// when there is no user data folder.
bool GetPreferencesPath(std::string& out, const char* name);
bool GetPreferencesPath(char* out, const char* name);
// Temporary files live in the preferences folder.
bool GetTemporaryPath(std::string& out, const char* name);
bool GetTemporaryPath(char* out, const char* name);
// Creates a file of its own (mode 0600) named prefix + six random characters + suffix: never a
// name that exists, never through a link. Gives its descriptor and path; -1 when it cannot.
int CreateUniqueFile(std::string& out, const std::string& prefix, const char* suffix);
// The same, closed again at once: a scratch name that a writer may then open as its own.
bool ReserveUniqueFile(std::string& out, const std::string& prefix, const char* suffix);
// As GetPreferencesPath; true when that file exists and can be read.
bool FindPreferences(std::string& out, const char* name);
// The same rules under the user's documents folder: "Documents/Quorvalen/" + name (an empty
// name gives the folder itself).
bool GetDocumentsPath(std::string& out, const char* name);
// The log file "Quorvalen.log" in the user's "Logs" folder; false when there is none.
bool GetLogPath(std::string& out);
// The identifier of the component's bundle, by which the component finds it (a build setting).
extern const char kBundleIdentifier[];

// The path of the component's resource file name (a plain file name, no folders); type is not
// used. The resources of the component's registered bundle come first, then the resource
// folder. False when neither holds the file.
bool GetResourcePath(char* out, const char* name, const char* type);

} // namespace Qx::System

// The user's data folder itself ("Application Support").
bool GetPreferencesPath(std::string& out);
// The private folder of the application group, where the text-command channel's sockets
// live; false when it cannot be made.
bool GetAppGroup(std::string& out);
// The name that folder has now, without making it.
std::string AppGroupName();

namespace Qx {
class CMemoryFile;
namespace System {
// Opens the resource file into the memory file; false when the resource is missing.
bool ExtractResource(Qx::CMemoryFile& file, const char* name, const char* type);
// Copies the resource file to target with its mode bits and times; false when the resource
// is missing (no target is made) or the copy fails.
bool ExtractResource(const char* target, const char* name, const char* type);
} // namespace System
} // namespace Qx
