// A disk file that reaches up into the search: the layering forbids it.
#include "search/scan.h"
