// Authenticode signatures of program files.
//
// Downloaded program files are run or installed only when they carry an
// intact signature the running program accepts. An MD5 digest from the same
// server as the file proves nothing; the signature is inside the file, so
// the server and its containers stay as they are. An unsigned (development)
// program therefore runs and installs no downloaded code at all.
//
// The rule, for a file and the running program (the reference):
//  (a) the file is signed by the very certificate that signed the
//      reference; its root need not be trusted, as the certificate itself
//      is pinned; or
//  (b) the file is signed by a certificate that chains to a root this
//      system trusts, is valid for code signing, and names the same
//      publisher as the reference's certificate (the same organisation and
//      common name), so the publisher's renewed certificate carries updates
//      on. A CA vouches for that name; an untrusted root proves nothing.
// Either way the signing certificate must have been valid when the file was
// signed: at the time of an RFC 3161 timestamp the signature carries (from
// a timestamp authority a trusted root vouches for), else now. A timestamped
// signature thus outlives its certificate, an untimestamped one does not.
#pragma once

#include <string>

// The DER bytes of the certificate that signed the file, when the file
// carries an Authenticode signature that matches its contents. Empty for an
// unsigned, altered, missing or unreadable file. Neither the certificate's
// root nor its dates matter here: an old program's certificate still names
// its publisher.
std::string SignerCertificate(const std::string& file);

// True when file is intact and signed as the rule above accepts, with
// reference as the running program. An unsigned reference accepts nothing.
bool SignedBySamePublisher(const std::string& file, const std::string& reference);

// SignedBySamePublisher against the running program's own file.
bool SignedLikeThisProgram(const std::string& file);

// Whether a file is code in the sense of the rule: something Windows runs
// or that steers what it loads. By its name: programs and libraries,
// scripts, shortcuts and registry files, and manifests, ".local" and
// ".config" files; or any file that begins like a program ("MZ"). A file
// that cannot be read counts as code.
bool IsProgramCode(const std::string& file);

// The machine type of a program file's PE header (IMAGE_FILE_MACHINE_I386,
// _AMD64, ...); 0 when the file is missing or no PE file.
unsigned ImageMachine(const std::string& file);
// The machine type of the running program.
unsigned OwnImageMachine();
