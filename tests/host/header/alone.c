#include "host/include/vltdlex.h"
