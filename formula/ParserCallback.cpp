/*
 * Ties each callback signature to the argument count, priority, code and value type recorded for
 * it. The constructors, apart from the default one, delegate to the private template in the
 * header, which erases the function's type. The values chosen here must therefore let a caller
 * work out the original signature again.
 */
#include "formula/ParserCallback.h"

namespace mu {

ParserCallback::ParserCallback(fun_type0 f, bool opt) : ParserCallback(f, 0, -1, NONE, CALL, TYPE_NUMBER, opt)
{
}

// Priority and code come from the caller, so one signature serves ordinary calls as well as unary
// operators.
ParserCallback::ParserCallback(fun_type1 f, bool opt, int priority, ECmdCode code)
    : ParserCallback(f, 1, priority, NONE, code, TYPE_NUMBER, opt)
{
}

ParserCallback::ParserCallback(fun_type2 f, bool opt) : ParserCallback(f, 2, -1, NONE, CALL, TYPE_NUMBER, opt)
{
}

ParserCallback::ParserCallback(fun_type2 f, bool opt, int priority, EOprtAssociativity associativity)
    : ParserCallback(f, 2, priority, associativity, BINOPRT, TYPE_NUMBER, opt)
{
}

// ARGC leaves out the two leading ints of the bulk forms: bulkfun_type2 takes four parameters but
// records 2.
#define QX_MU_FIXED(TYPE, ARGC, CODE)                                                                        \
    ParserCallback::ParserCallback(TYPE f, bool opt)                                                         \
        : ParserCallback(f, ARGC, -1, NONE, CODE, TYPE_NUMBER, opt)                                          \
    {                                                                                                        \
    }
QX_MU_FIXED(fun_type3, 3, CALL)
QX_MU_FIXED(fun_type4, 4, CALL)
QX_MU_FIXED(fun_type5, 5, CALL)
QX_MU_FIXED(fun_type6, 6, CALL)
QX_MU_FIXED(fun_type7, 7, CALL)
QX_MU_FIXED(fun_type8, 8, CALL)
QX_MU_FIXED(fun_type9, 9, CALL)
QX_MU_FIXED(fun_type10, 10, CALL)
QX_MU_FIXED(bulkfun_type0, 0, BULKFUN)
QX_MU_FIXED(bulkfun_type1, 1, BULKFUN)
QX_MU_FIXED(bulkfun_type2, 2, BULKFUN)
QX_MU_FIXED(bulkfun_type3, 3, BULKFUN)
QX_MU_FIXED(bulkfun_type4, 4, BULKFUN)
QX_MU_FIXED(bulkfun_type5, 5, BULKFUN)
QX_MU_FIXED(bulkfun_type6, 6, BULKFUN)
QX_MU_FIXED(bulkfun_type7, 7, BULKFUN)
QX_MU_FIXED(bulkfun_type8, 8, BULKFUN)
QX_MU_FIXED(bulkfun_type9, 9, BULKFUN)
QX_MU_FIXED(bulkfun_type10, 10, BULKFUN)
QX_MU_FIXED(multfun_type, -1, CALL)
#undef QX_MU_FIXED

ParserCallback::ParserCallback(strfun_type1 f, bool opt)
    : ParserCallback(f, 0, -1, NONE, STRFUNC, TYPE_STRING, opt)
{
}

// String forms count only their numbers, so strfun_type3 records 2. The -1 sets number-then-string
// apart from strfun_type2, which also takes one number.
ParserCallback::ParserCallback(strfun_type_numstr f, bool opt)
    : ParserCallback(f, -1, -1, NONE, STRFUNC, TYPE_STRING, opt)
{
}

ParserCallback::ParserCallback(strfun_type2 f, bool opt)
    : ParserCallback(f, 1, -1, NONE, STRFUNC, TYPE_STRING, opt)
{
}

ParserCallback::ParserCallback(strfun_type3 f, bool opt)
    : ParserCallback(f, 2, -1, NONE, STRFUNC, TYPE_STRING, opt)
{
}

ParserCallback::ParserCallback() = default;

} // namespace mu
