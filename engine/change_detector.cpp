#include "engine/change_detector.h"
