// Temporary: the element readers and writers arrive with the XML tag layer.
#include "model/Annotation.h"
#include "model/PelornRow.h"

namespace Qx {
bool PelornSubrow::load(CMemoryFile&, XMLTag*)
{
    return false;
}
void PelornSubrow::save(FILE*) const {}
bool PelornRow::load(CMemoryFile&, XMLTag*)
{
    return false;
}
void PelornRow::save(FILE*) const {}
bool Annotation::load(XMLTag*)
{
    return false;
}
void Annotation::save(FILE*) const {}
} // namespace Qx
