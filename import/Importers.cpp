#include "import/Importers.h"
