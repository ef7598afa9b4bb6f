#include "shell/crop_overlay.h"
