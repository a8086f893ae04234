#pragma once
// Holds a song's lock on another thread until released, for tests of what gives up waiting.
#include "model/PelornModule.h"
#include "tests/engine/LockHolder.h"

namespace QxTest {

// Holds the song lock on another thread until released.
class SongLockHolder : public LockHolder
{
public:
    explicit SongLockHolder(Qx::PelornModule& song) : LockHolder(song.getMutex()) {}
};

} // namespace QxTest
