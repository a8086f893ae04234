#include "ui/IEditor.h"

#include "engine/PelornOutputStage.h"
#include "engine/PelornTransport.h"

namespace Qx {

int32_t IEditor::currentPage = 1;

PelornTransport* IEditor::transport() const
{
    return engine ? transportOf(engine) : transportStandIn;
}

PelornOutputStage* IEditor::outputStage() const
{
    return engine ? outputStageOf(engine) : outputStandIn;
}

} // namespace Qx
