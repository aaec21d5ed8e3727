// The program files of the newest program version, for the self-update.
#pragma once

#include "core/WallClass.h"

#include <string>

class TWallLastVers : public TWallList<TWallLastVer> {
public:
    std::string LastVer;   // the newest program version
};
