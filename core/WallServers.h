// The server list of the catalog summary.
#pragma once

#include "core/WallClass.h"

#include <string>

class TWallServers : public TWallList<TWallServer> {
public:
    using TWallList::Add;

    // Builds and appends one entry; its index.
    int Add(const std::string& ip, int timeout)
    {
        auto server = std::make_unique<TWallServer>();
        server->IP = ip;
        server->Timeout = timeout;
        return Add(std::move(server));
    }
};
