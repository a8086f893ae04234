#pragma once
// Feature sinks: fixed grids of 256 x 256 floats that a Vamp plug-in run fills, one row per
// step or per feature, and the pitch reduction of a sink filled by a pitch tracker.
// A sink belongs to one thread at a time; at 256 KiB it lives on the heap, not the stack.
#include "score/Analysis.h"

#include <vamp-hostsdk/Plugin.h>

class IFeature
{
public:
    static constexpr int kSize = 256;

    virtual ~IFeature() = default;
    virtual void reset() = 0;
    virtual void addFeature(int index, float value) = 0;
    // The base ignores the row and adds at the current step.
    virtual void addFeature(int row, int index, float value);
    virtual void nextStep() = 0;

    // Feeds the features of one output of a process result into the sink, then steps once; an
    // output that the set lacks changes nothing.
    void add(int output, const Vamp::Plugin::FeatureSet& features);

    float data[kSize][kSize] = {};
    int stepSize = 0; // the step in frames of the run that filled the sink
    int step = 0;     // the row of addFeature(index, value)
};

// Accumulates every step of a run into the rows of the features' positions (row 0 for outputs
// that give one feature per block). Values that are not finite are ignored.
class Feature_Notes : public IFeature
{
public:
    void reset() override;
    void addFeature(int index, float value) override;
    void addFeature(int row, int index, float value) override;
    void nextStep() override { ++step; }

    // The frequencies in column 0 of the rows as pitches. With maxSteps 0 the walk stops at the
    // first row without a frequency; otherwise it covers maxSteps rows (at most 256), a row
    // without a frequency giving PitchInvalid at row 0 and PitchNone later.
    void getPitches(Analysis::Pitches& out, int maxSteps) const;
    // The one pitch of the rows: the only one with its detune, else the majority pitch class
    // and octave, else PitchInvalid.
    Analysis::Pitch getPitch() const;
};

class Feature_Timbres : public Feature_Notes
{
};

// Lays the steps of a run out row after row: every value of a step goes into the step's row.
class Feature_Plot : public Feature_Notes
{
public:
    void addFeature(int index, float value) override { Feature_Notes::addFeature(index, value); }
    void addFeature(int row, int index, float value) override { IFeature::addFeature(row, index, value); }
};
