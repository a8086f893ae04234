#pragma once
// Where subrow-mode track edits learn how many subrow slots each row has. The pattern grid installs
// a source that answers from the playback timeline of the pattern it shows; until then the count
// follows the song's speed.

namespace Qx {

class ISubrowCount
{
public:
    virtual ~ISubrowCount() = default;
    // Subrow slots of the given row (at least 1).
    virtual int subrowsAt(int row) const = 0;

    // Slots per row at a speed in ticks per row.
    static int fromSpeed(double speed);
};

// The fallback source: every row has as many slots as the song's speed gives.
class SongSpeedSubrows : public ISubrowCount
{
public:
    int subrowsAt(int row) const override;
    void setSpeed(double ticksPerRow) { speed = ticksPerRow; }
    double getSpeed() const { return speed; }

private:
    double speed = 6.0;
};

// The source in use, and the fallback that the song keeps at its speed.
const ISubrowCount& subrowCounts();
SongSpeedSubrows& songSpeedSubrows();
// Installs a source for the edits that follow; null goes back to the song's speed.
void setSubrowCounts(const ISubrowCount* source);

} // namespace Qx
