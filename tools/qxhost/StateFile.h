#pragma once
// State files: a component's class-information dictionary as an XML property list (dict, key,
// integer, real, string and data in base64), written and read back.
#include "platform/audiounit/AudioUnit.h"

#include <string>

namespace QxHost {

// The property list of a dictionary; false (with the reason) for values it cannot hold.
bool stateToXML(CFDictionaryRef state, std::string& xml, std::string& error);
// A new dictionary from a property list, which the caller releases; null with the reason.
CFMutableDictionaryRef stateFromXML(const char* bytes, size_t size, std::string& error);

// The same through a file (written whole or not at all).
bool writeStateFile(const std::string& path, CFDictionaryRef state, std::string& error);
CFMutableDictionaryRef readStateFile(const std::string& path, std::string& error);

std::string base64Encode(const uint8_t* bytes, size_t size);
// False for a character outside the alphabet (white space is skipped) or bad padding.
bool base64Decode(const char* text, size_t size, std::string& bytes);

} // namespace QxHost
