/*
 * Decides whether this user can write everything an install touches and, when not, runs a second
 * copy of the updater with administrator rights and turns its exit code into an install result.
 * ProgramFolderWritable tests each folder by creating a temporary file and opens each existing
 * target for writing. RunElevated rebuilds the command line and starts it through "runas".
 */
#include "update/Elevation.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>
#include <shellapi.h>

namespace {

std::wstring FolderOf(const std::wstring& path)
{
    // An empty result, when there is no separator, ends the climb in FolderWritable.
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool FolderWritable(std::wstring folder)
{
    // A folder still to be made is made in its nearest existing parent.
    while (!folder.empty() && ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        folder = FolderOf(folder);
    if (folder.empty()) return false;
    const std::wstring probe = folder + L"\\~tessaly-update.probe";
    const Scoped<FileTraits> file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    // Delete-on-close leaves no file behind; a name already taken is counted as writable too.
    return file.Valid() || ::GetLastError() == ERROR_FILE_EXISTS;
}

bool FileWritable(const std::wstring& path)
{
    const Scoped<FileTraits> file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    // A sharing violation means another program has the file open, not that rights are missing.
    return file.Valid() || ::GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace

bool ProgramFolderWritable(const std::string& programFolder, const TInstallList& list)
{
    wchar_t seam[4] = L"";
    // The call returns the value's length, so only the one-character value "1" gives the answer
    // false.
    if (::GetEnvironmentVariableW(L"TESSALY_UPDATE_AS_STANDARD_USER", seam, 4) == 1 && seam[0] == L'1') {
        Trace("Update: told to take the program folder for one this user cannot write");
        return false;
    }
    std::wstring folder = GbkToWide(programFolder);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (!FolderWritable(folder)) {
        Trace("Update: cannot write " + programFolder);
        return false;
    }
    for (const TInstallItem& item : list) {
        const std::wstring target = GbkToWide(item.Target);
        const bool exists = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!(exists ? FileWritable(target) : FolderWritable(FolderOf(target)))) {
            Trace("Update: cannot write " + item.Target);
            return false;
        }
    }
    return true;
}

TInstallResult RunElevated(const wchar_t* mode, const TUpdateArgs& args)
{
    const std::wstring self = OwnModulePath();
    // Arguments carry no quotes (the split drops them), so quoting each is safe.
    std::wstring parameters = mode;
    // For "/elevated" the line becomes /elevated "src" "dst" "title" "restart", and ReadArguments
    // in the copy takes the last four and the word before them.
    for (const std::string* arg : {&args.Source, &args.Target, &args.Title, &args.Restart})
        parameters += L" \"" + GbkToWide(*arg) + L"\"";
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof(run);
    // The first flag keeps the process handle for the wait; the last shows no error box of the
    // shell.
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"runas";
    run.lpFile = self.c_str();
    run.lpParameters = parameters.c_str();
    run.nShow = SW_SHOWNORMAL;
    Trace("Update: asking for administrator rights: " + WideToGbk(mode));
    if (self.empty() || !::ShellExecuteExW(&run)) {
        const DWORD error = ::GetLastError();
        Trace("Update: the elevated updater did not start, error " + std::to_string(error));
        // The system's question refused by the user fails with ERROR_CANCELLED.
        return error == ERROR_CANCELLED ? TInstallResult::Declined : TInstallResult::Failed;
    }
    if (!run.hProcess) return TInstallResult::Failed;
    const Scoped<KernelTraits> process(run.hProcess);
    // It copies a few files; no limit, as for the main program's closing.
    ::WaitForSingleObject(run.hProcess, INFINITE);
    // Stays ElevatedFailed when the code cannot be read, so an unread result never counts as done.
    DWORD code = ElevatedFailed;
    ::GetExitCodeProcess(run.hProcess, &code);
    Trace("Update: the elevated updater ended with " + std::to_string(code));
    switch (code) {
    case ElevatedDone:
        return TInstallResult::Installed;
    case ElevatedInUse:
        return TInstallResult::InUse;
    case ElevatedRefused:
        return TInstallResult::Refused;
    default:
        return TInstallResult::Failed;
    }
}
