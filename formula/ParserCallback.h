/*
 * Lets callbacks of many signatures share one record type, so that a single map such as
 * funmap_type can hold them. The constructor picked by overload resolution settles the count and
 * code, and the private template stores the address without its type. There are no setters, so a
 * record changes only when it is assigned as a whole. Code that calls the function must first cast
 * the address back, guided by GetCode and GetArgc.
 */
#pragma once
// Description of one function or operator: address, arity, priority, associativity, code,
// value type and whether calls on constants may be folded.
#include "formula/ParserDef.h"

#include <memory>

namespace mu {

class ParserCallback
{
public:
    ParserCallback(fun_type0 f, bool optimizable);
    ParserCallback(fun_type1 f, bool optimizable, int priority = -1, ECmdCode code = CALL);
    ParserCallback(fun_type2 f, bool optimizable);
    // Four arguments select the operator form, recorded as BINOPRT; with two, the same function
    // pointer becomes an ordinary CALL.
    ParserCallback(fun_type2 f, bool optimizable, int priority, EOprtAssociativity associativity);
    ParserCallback(fun_type3 f, bool optimizable);
    ParserCallback(fun_type4 f, bool optimizable);
    ParserCallback(fun_type5 f, bool optimizable);
    ParserCallback(fun_type6 f, bool optimizable);
    ParserCallback(fun_type7 f, bool optimizable);
    ParserCallback(fun_type8 f, bool optimizable);
    ParserCallback(fun_type9 f, bool optimizable);
    ParserCallback(fun_type10 f, bool optimizable);
    ParserCallback(bulkfun_type0 f, bool optimizable);
    ParserCallback(bulkfun_type1 f, bool optimizable);
    ParserCallback(bulkfun_type2 f, bool optimizable);
    ParserCallback(bulkfun_type3 f, bool optimizable);
    ParserCallback(bulkfun_type4 f, bool optimizable);
    ParserCallback(bulkfun_type5 f, bool optimizable);
    ParserCallback(bulkfun_type6 f, bool optimizable);
    ParserCallback(bulkfun_type7 f, bool optimizable);
    ParserCallback(bulkfun_type8 f, bool optimizable);
    ParserCallback(bulkfun_type9 f, bool optimizable);
    ParserCallback(bulkfun_type10 f, bool optimizable);
    ParserCallback(multfun_type f, bool optimizable);
    ParserCallback(strfun_type1 f, bool optimizable);
    ParserCallback(strfun_type_numstr f, bool optimizable);
    ParserCallback(strfun_type2 f, bool optimizable);
    ParserCallback(strfun_type3 f, bool optimizable);
    // The default record: no function.
    ParserCallback();

    // The copy is owned by the caller, while both records point at the same function.
    std::unique_ptr<ParserCallback> Clone() const { return std::make_unique<ParserCallback>(*this); }

    generic_fun_type GetAddr() const { return m_pFun; }
    // The meaning of -1 depends on the code: any number of arguments for CALL, a number followed
    // by a string for STRFUNC.
    int GetArgc() const { return m_iArgc; }
    int GetPri() const { return m_iPri; }
    EOprtAssociativity GetAssociativity() const { return m_eOprtAsct; }
    ECmdCode GetCode() const { return m_iCode; }
    ETypeCode GetType() const { return m_iType; }
    bool IsOptimizable() const { return m_bAllowOpti; }

private:
    // The cast keeps the address, but calling through a type other than the original is undefined
    // behaviour, so generic_fun_type serves for storage only.
    template <typename F>
    ParserCallback(F f, int argc, int priority, EOprtAssociativity associativity, ECmdCode code,
                   ETypeCode type, bool optimizable)
        : m_pFun(reinterpret_cast<generic_fun_type>(f)), m_iArgc(argc), m_iPri(priority),
          m_eOprtAsct(associativity), m_iCode(code), m_iType(type), m_bAllowOpti(optimizable)
    {
    }

    generic_fun_type m_pFun = nullptr;
    int m_iArgc = 0;
    int m_iPri = -1;
    EOprtAssociativity m_eOprtAsct = NONE;
    ECmdCode m_iCode = UNKNOWN;
    ETypeCode m_iType = TYPE_VOID;
    bool m_bAllowOpti = false;
};

} // namespace mu
