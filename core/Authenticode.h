// Authenticode signatures of program files.
//
// Downloaded program files are run or installed only when they carry an
// intact signature by the very certificate that signed the running program.
// An MD5 digest from the same server as the file proves nothing; the
// signature is inside the file, so the server and its containers stay as
// they are. An unsigned (development) program therefore runs and installs
// no downloaded code at all.
#pragma once

#include <string>

// The DER bytes of the certificate that signed the file, when the file
// carries an Authenticode signature that matches its contents. Empty for an
// unsigned, altered, missing or unreadable file. The certificate need not
// chain to a root this system trusts: callers compare the certificate itself.
std::string SignerCertificate(const std::string& file);

// True when file is intact and signed by the same certificate as reference.
// An unsigned reference accepts nothing.
bool SignedBySamePublisher(const std::string& file, const std::string& reference);

// SignedBySamePublisher against the running program's own file.
bool SignedLikeThisProgram(const std::string& file);

// Whether a file is code the system could load or start: a program or
// library by its name, or any file that begins like one ("MZ"). A file
// that cannot be read counts as code.
bool IsProgramCode(const std::string& file);
