#include "ui/IEditor.h"

namespace Qx {

int32_t IEditor::currentPage = 1;

} // namespace Qx
