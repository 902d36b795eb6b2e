// Placeholders for the engine operations that are not built yet: each answers
// ERR_NOT_INITIALIZED and touches nothing. Whoever builds an operation deletes
// its placeholder here.
#include "zorv_ai.h"
