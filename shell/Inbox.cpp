/*
 * Queues command strings for the worker, tracing each one as it goes in.
 */
#include "shell/Inbox.h"

#include "core/comm.h"

TInbox* MainInbox = nullptr;

void PostCommand(const std::string& message)
{
    if (!MainInbox) return;
    Trace("MainInbox <- " + message);
    MainInbox->push_back(message);
}
