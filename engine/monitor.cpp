#include "engine/monitor.h"
