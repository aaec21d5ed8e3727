// Helpers shared by the test programs.
#pragma once

#include <windows.h>
#include <string>

// A fresh folder under the system temporary folder, removed with everything
// in it when the object goes. Path() ends with a backslash.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }   // GBK
    std::wstring WPath() const;

private:
    std::string path_;
};

// Folder of the running test program, with a trailing backslash. The
// programs under test are built into the same folder.
std::string BinDir();

// The test build signs its programs with a test certificate and keeps, for
// tessaly.exe and update.exe, variants in BinDir()\signing\<variant>\<file>
// (cmake/Signing.cmake lists them): "next" (same certificate, another
// file), "other" (another publisher), "tampered", "unsigned", "renewed",
// "impostor", "server", "expired", "expired-stamped", "late-stamped",
// "forged-stamp". An
// empty variant is the signed program itself.
std::string SignedVariant(const std::string& variant, const std::string& file);
// Its bytes; empty when it is missing.
std::string SignedVariantBytes(const std::string& variant, const std::string& file);

// Adds the test build's root certificate (BinDir()\signing\root.cer) to the
// machine's trusted roots of this Wine prefix, as a real CA's root is on a
// user's system; true when it is there. Call it before the first signature
// check of the process, as a process may keep the roots it read.
bool TrustTestRoot();
// Whether the machine's trusted roots of this prefix hold the test root.
bool TestRootTrusted();

// Whole-file helpers (GBK paths).
bool WriteWholeFile(const std::string& path, const std::string& bytes);
bool ReadWholeFile(const std::string& path, std::string& bytes);
bool FileExists(const std::string& path);

// True when files with Chinese names can be created here. Wine cannot when
// the Unix locale it runs under is not installed; tests of such names skip.
bool GbkFileNamesWork();

// A string value of HKCU\Control Panel\Desktop (the wallpaper's file, style
// and tiling), "(none)" when it is absent; and setting one.
std::string DesktopValue(const wchar_t* name);
void SetDesktopValue(const wchar_t* name, const std::string& value);
