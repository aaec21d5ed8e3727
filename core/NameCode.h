// Encoded file names: the program files of an update are published and kept
// under names of upper-case hex digits (plus ".xyz"), and the settings store
// one text the same way. The encoding is shared with the deployed updater,
// so it must not change.
#pragma once

#include <string>

// Each byte b at position i (from 1) becomes (b + i) mod 256 in two upper-case
// hex digits; the joined digits are reversed. The empty text is "F7D531".
std::string EncodeName(const std::string& plain);
// The inverse of EncodeName; "F7D531" gives the empty text. Nothing is
// validated: a character that is not an upper-case hex digit gives a wrong
// byte, and an odd length ignores the character that ends up last after the
// reversal (the first one), which the updater relies on for names that
// still carry their leading path separator.
std::string DecodeName(const std::string& encoded);
// The same bytes in reverse order; knows nothing of double-byte characters.
std::string ReverseString(const std::string& text);
