#pragma once
// Shared definitions of the expression engine: token and opcode numbering, value types,
// callback signatures and the map types of the definition tables.
#include <map>
#include <string>

namespace mu {

using value_type = double;
using char_type = char;
using string_type = std::string;

// Token kinds and bytecode opcodes share one numbering; the formula layer switches on it.
enum ECmdCode
{
    LE = 0,
    GE = 1,
    NEQ = 2,
    EQ = 3,
    LT = 4,
    GT = 5,
    ADD = 6,
    SUB = 7,
    MUL = 8,
    DIV = 9,
    POW = 10,
    AND = 11,
    OR = 12,
    ASSIGN = 13,
    BRACKET_OPEN = 14,
    BRACKET_CLOSE = 15,
    IF = 16,
    ELSE = 17,
    ENDIF = 18,
    ARGSEP = 19,
    VAR = 20,
    VAL = 21,
    VARPOW2 = 22,
    VARPOW3 = 23,
    VARPOW4 = 24,
    VARMUL = 25,
    // 26 is never produced.
    CALL = 27,
    STRFUNC = 28,
    BULKFUN = 29,
    STRING = 30,
    BINOPRT = 31,
    POSTFIXOPRT = 32,
    INFIXOPRT = 33,
    END = 34,
    UNKNOWN = 35
};

enum ETypeCode
{
    TYPE_STRING = 0,
    TYPE_NUMBER = 1,
    TYPE_VOID = 2
};

enum EOprtAssociativity
{
    LEFT = 0,
    RIGHT = 1,
    NONE = 2
};

enum EParserVersionInfo
{
    VERSION_BRIEF = 0,
    VERSION_FULL = 1
};

// Untyped function address; the evaluator casts it back by the entry's code and argument count.
using generic_fun_type = void (*)();

using fun_type0 = double (*)();
using fun_type1 = double (*)(double);
using fun_type2 = double (*)(double, double);
using fun_type3 = double (*)(double, double, double);
using fun_type4 = double (*)(double, double, double, double);
using fun_type5 = double (*)(double, double, double, double, double);
using fun_type6 = double (*)(double, double, double, double, double, double);
using fun_type7 = double (*)(double, double, double, double, double, double, double);
using fun_type8 = double (*)(double, double, double, double, double, double, double, double);
using fun_type9 = double (*)(double, double, double, double, double, double, double, double, double);
using fun_type10 = double (*)(double, double, double, double, double, double, double, double, double, double);

// Bulk forms receive the evaluation's offset and thread number before their numbers.
using bulkfun_type0 = double (*)(int, int);
using bulkfun_type1 = double (*)(int, int, double);
using bulkfun_type2 = double (*)(int, int, double, double);
using bulkfun_type3 = double (*)(int, int, double, double, double);
using bulkfun_type4 = double (*)(int, int, double, double, double, double);
using bulkfun_type5 = double (*)(int, int, double, double, double, double, double);
using bulkfun_type6 = double (*)(int, int, double, double, double, double, double, double);
using bulkfun_type7 = double (*)(int, int, double, double, double, double, double, double, double);
using bulkfun_type8 = double (*)(int, int, double, double, double, double, double, double, double, double);
using bulkfun_type9 = double (*)(int, int, double, double, double, double, double, double, double, double,
                                 double);
using bulkfun_type10 = double (*)(int, int, double, double, double, double, double, double, double, double,
                                  double, double);

// Any number of arguments: the address of the first and the count.
using multfun_type = double (*)(const double*, int);

using strfun_type1 = double (*)(const char*);
using strfun_type2 = double (*)(const char*, double);
using strfun_type3 = double (*)(const char*, double, double);
// A number, then a string.
using strfun_type_numstr = double (*)(double, const char*);

// Number recogniser: returns 1 and advances *pos when a number begins at text.
using identfun_type = int (*)(const char* text, int* pos, double* value);
// Creates storage for an undefined name.
using facfun_type = double* (*)(const char* name, void* userData);

class ParserCallback;

using funmap_type = std::map<std::string, ParserCallback>;
using valmap_type = std::map<std::string, double>;
using strmap_type = std::map<std::string, std::size_t>;
using varmap_type = std::map<std::string, double*>;

// The fixed name class of the token reader, whatever name characters a parser defines.
inline bool IsValidNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool IsValidAlphaChar(char c)
{
    return c >= 'a' && c <= 'z';
}

// The built-in binary operators "<=" to "||" (not "=").
inline bool IsBuiltInBinaryCode(int code)
{
    return code >= LE && code <= OR;
}

} // namespace mu
