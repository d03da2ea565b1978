// placeholder until the string utilities land
#include "collections.h"
