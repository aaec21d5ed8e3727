// The hand-off of a second start: its argument travels to the running
// instance through a small text file and WM_HANDOFF.
#pragma once

#include "catalog/CatalogPaths.h"   // HandOffFile

#include <string>

// Second instance: appends the argument and CR LF to the hand-off file,
// creating it (and its folder) when missing. Failures are swallowed.
void AppendHandOff(const std::string& argument);

// Running instance: the "WebDownload:" command holding every waiting line
// (each followed by CR LF), or empty when nothing waits; the file is deleted
// either way.
std::string TakeHandOff();
