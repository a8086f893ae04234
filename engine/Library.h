#pragma once
// The built-in instrument library: the tables of its rows and the operations that fill the
// engine's library set and its synthesiser and guitar instruments.
namespace Qx {

class Pelorn;

class Library
{
public:
    // Refills the working patch of every library synthesiser instrument and gives both guitar
    // models their first preset; false when the engine has no chained set.
    static int reloadSynths(Pelorn* engine);
};

} // namespace Qx
