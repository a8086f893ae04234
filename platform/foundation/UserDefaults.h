#pragma once
// Our stand-in for the framework's user defaults: named values (texts, numbers, dates and
// dictionaries of them) kept in a small property-list file, "UserDefaults.plist" in the
// product's preferences folder under the user data root (which tests point at a temporary
// folder). Every change is written to the file at once. Any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Platform::Foundation {

class DefaultsValue;
using DefaultsDictionary = std::map<std::string, DefaultsValue>;

// A point in time, in microseconds since 1970 (the wall clock's unit).
struct Date
{
    int64_t microseconds = 0;
    bool operator==(const Date& other) const { return microseconds == other.microseconds; }
    bool operator<(const Date& other) const { return microseconds < other.microseconds; }
};
// The wall clock now (tests may set their own clock, see Foundation.h).
Date now();

class DefaultsValue
{
public:
    enum class Kind
    {
        None,
        String,
        Integer,
        Real,
        Date,
        Dictionary,
    };

    DefaultsValue() = default;
    DefaultsValue(const DefaultsValue& other);
    DefaultsValue(DefaultsValue&& other) noexcept;
    DefaultsValue& operator=(const DefaultsValue& other);
    DefaultsValue& operator=(DefaultsValue&& other) noexcept;
    ~DefaultsValue();

    static DefaultsValue fromString(std::string text);
    static DefaultsValue fromInteger(int64_t value);
    static DefaultsValue fromReal(double value);
    static DefaultsValue fromDate(Date date);
    static DefaultsValue fromDictionary(DefaultsDictionary dictionary);

    Kind kind() const { return type; }
    bool isNone() const { return type == Kind::None; }
    // Empty for anything but a text.
    const std::string& string() const;
    // An integer or real as a real; 0 for anything else.
    double number() const;
    bool isNumber() const { return type == Kind::Integer || type == Kind::Real; }
    // Only for a date.
    std::optional<Date> date() const;
    // Null for anything but a dictionary.
    const DefaultsDictionary* dictionary() const;

    bool operator==(const DefaultsValue& other) const;

private:
    Kind type = Kind::None;
    std::string text;
    int64_t integer = 0;
    double real = 0;
    std::unique_ptr<DefaultsDictionary> entries;
};

class UserDefaults
{
public:
    // The defaults of the process, in the preferences folder of the current user data root;
    // when a test moves the root, the next call reads the file under the new one.
    static UserDefaults& standardUserDefaults();
    // The file of the standard defaults under the current user data root.
    static std::string standardPath();

    // The values of the file at path; none when it is missing or not a property list of ours.
    explicit UserDefaults(std::string path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::string path() const;
    // A value that is absent gives None.
    DefaultsValue objectForKey(const std::string& key) const;
    // Empty when absent or not a text.
    std::string stringForKey(const std::string& key) const;
    // 0 when absent or not a number.
    double floatForKey(const std::string& key) const;
    // None when absent or not a dictionary.
    std::optional<DefaultsDictionary> dictionaryForKey(const std::string& key) const;

    // Each change writes the file; false when it cannot be written (the value is kept in
    // memory all the same). Setting None removes the key.
    bool setObject(const DefaultsValue& value, const std::string& key);
    bool setFloat(double value, const std::string& key);
    bool setString(const std::string& value, const std::string& key);
    bool removeObjectForKey(const std::string& key);

    // Reads the file again, dropping what memory held.
    void reload();

private:
    mutable std::mutex mutex;
    std::string file;
    DefaultsDictionary values;

    bool write() const;
    void rebind(const std::string& path);
};

// A property list of our form read from bytes; none when it is not one. The writer's output
// reads back to the same dictionary.
std::optional<DefaultsDictionary> readPropertyList(const uint8_t* bytes, size_t length);
std::string writePropertyList(const DefaultsDictionary& dictionary);

} // namespace Platform::Foundation
