#pragma once
// The system's layer over the Vamp host SDK: plug-ins loaded by library name and identifier
// through the SDK's loader (VAMP_PATH when set, else the SDK's default folders and the system's),
// one output run over a sample into a feature sink, and console listings. Main thread; Run
// serialises its capture of standard output with every other Run.
#include <vamp-hostsdk/Plugin.h>

#include <fstream>
#include <string>

class IFeature;

namespace Qx {
class PelornSampleFile;
}

// One plug-in output that the analysis uses.
struct PluginSetup
{
    const char* name;    // short label, also the console tables' column heading
    const char* library; // Vamp library name, without folder or extension
    const char* plugin;  // plug-in identifier within the library
    int output;          // index of the output that is run
    float scale;         // factor applied to a timbre value
    int flag;            // 1 on row 0; read by nothing
};

extern const PluginSetup PluginSetups[30];
// Rows of PluginSetups for the pitch trackers (aubiopitch, pyin, silvet, mf0ua).
extern const int PitchPlugins[4];
// Rows of PluginSetups for the timbre features, 8 to 29 in order.
extern const int TimbrePlugins[22];

namespace VAMP {

// A new instance at 44100 Hz with input-domain and channel-count adaptation; null (and one
// line on the error stream) when it cannot be loaded. The caller owns the instance.
Vamp::Plugin* Load(const std::string& library, const std::string& plugin);

// Initialises the plug-in for the sample's channels and its preferred block and step sizes and
// runs one output over channel 0 of the sample up to its last positive value, at a sound file's
// scale (a sample's full scale is 1 to the plug-in), feeding every result into the sink (reset
// first). 0 after a complete run; -1 after a reported error.
int Run(Vamp::Plugin* plugin, int output, Qx::PelornSampleFile& sample, IFeature* sink);

// Console listing on standard output: the libraries (library null), a library's plug-ins
// (plugin null) or a plug-in's outputs. The number of libraries found; 0 when the library does
// not load.
int List(const char* library, const char* plugin);

// Writes the features of one output as the SDK's example host does: time or frame, duration,
// then the values with 2 decimals and the label. To standard output when out is null.
void Print(int frame, int sampleRate, const Vamp::Plugin::OutputDescriptor& od, int output,
           const Vamp::Plugin::FeatureSet& features, std::ofstream* out, bool useFrames);

// Destroys the instance when there is one.
void Unload(Vamp::Plugin* plugin);

} // namespace VAMP
