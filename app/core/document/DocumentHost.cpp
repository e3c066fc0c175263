/*
 * Holds the run's single host pointer, which it never deletes, and lets callers send messages and
 * wait-cursor changes without null checks.
 */
#include "document/DocumentHost.h"

namespace {
IDocumentHost* g_host = nullptr;
}

IDocumentHost* GetDocumentHost() {
    return g_host;
}

IDocumentHost* SetDocumentHost(IDocumentHost* host) {
    IDocumentHost* old = g_host;
    g_host = host;
    return old;
}

int HostMessage(const QString& text) {
    return g_host ? g_host->Message(text) : IDCANCEL;
}

void HostWaitCursor(bool on) {
    if (g_host)
        g_host->WaitCursor(on);
}
