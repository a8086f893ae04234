// Replies of the collaboration service read the way the session reads them: a collaborator
// list, a sync reply applied to a song, a checkout into 200 patterns, and the version record.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Memory.h"
#include "fuzz/FuzzSupport.h"
#include "live/Network.h"
#include "live/Session.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QxFuzz::scratch();
    static auto* session = [] {
        auto* s = new Qx::Network::Session; // connected without a service: no round ever starts
        s->Connect("fuzz", 1);
        return s;
    }();
    static auto* song = new Qx::PelornModule;
    static std::vector<Qx::PelornPattern> patterns(Qx::PelornModule::kPatterns);

    const Qx::Memory reply(data, size);
    // Every name and text lies inside the reply.
    Qx::Network::Session reader;
    reader.readCollaborators(reply);
    for (int i = 0; i < Qx::Network::Session::kCollaborators; ++i)
        if (reader.collaborator(i).name.size() + reader.collaborator(i).text.size() > size) __builtin_trap();

    session->receive(reply);
    session->Apply(*song);
    // A reply is applied whole or, after a bad channel record, kept; either way nothing is lost
    // and a repeat gives the same answer.
    if (session->receivedCount() > 1) __builtin_trap();
    if (session->receivedCount() == 1) {
        if (session->Apply(*song) != 0 || session->receivedCount() != 1) __builtin_trap();
        session->Disconnect();
        session->Connect("fuzz", 1);
    }

    for (int i = 0; i < Qx::PelornModule::kPatterns; ++i)
        patterns[i].index = i;
    session->readCheckout(reply, patterns);
    Qx::Network::GetVersion(reply, 0);
    Qx::Network::GetVersion(reply, 4);
    return 0;
}
