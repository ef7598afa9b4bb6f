#include "engine/picture.h"
