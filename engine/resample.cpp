#include "engine/resample.h"
