#include "engine/app_state.h"
