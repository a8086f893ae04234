#pragma once
// The process's component registry and bundle registry. A host registers a component's
// description, version word and bundle identifier, and the bundle's folder under that
// identifier; the component looks itself up here. Host and component must see the same
// tables, so this part is its own shared library that both link. Every call is thread-safe.
#include "platform/audiounit/AudioUnit.h"

namespace QxBundleRegistry {
constexpr size_t kPathSize = 2048;
}

extern "C" {

// The next registered component after `after` (null: from the start) whose type, subtype and
// manufacturer match the description's non-zero fields; null when there is none.
AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description);
// The registered version word (major << 16 | minor << 8 | revision).
OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* version);
// False for a null component or out pointer.
bool AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* description);
// The bundle identifier with a terminating zero; false when it does not fit.
bool AudioComponentGetBundleIdentifier(AudioComponent component, char* out, size_t size);

// Registers a component; null for a null description. The bundle identifier may be null.
AudioComponent AudioComponentRegister(const AudioComponentDescription* description, UInt32 version,
                                      const char* bundleIdentifier);
// Forgets a component; its handle must not be used afterwards. Nothing for an unknown one.
void AudioComponentUnregister(AudioComponent component);

// Registers (or moves) a bundle folder under an identifier; false for empty or over-long texts.
bool QxBundleRegister(const char* identifier, const char* folder);
void QxBundleUnregister(const char* identifier);
// The folder of the identifier's bundle with a terminating zero; false when it is unknown or
// does not fit.
bool QxBundleFolder(const char* identifier, char* out, size_t size);
}
